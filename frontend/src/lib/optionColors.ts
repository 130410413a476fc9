// The colours a database's select options can have; an option with any other colour shows as gray.
export const OPTION_COLORS = ["gray", "red", "orange", "yellow", "green", "blue", "purple", "pink"] as const;
export type OptionColor = (typeof OPTION_COLORS)[number];

/** The option's colour when it is one of the list, else gray. */
export function optionColor(color: unknown): OptionColor {
  return (OPTION_COLORS as readonly unknown[]).includes(color) ? (color as OptionColor) : "gray";
}
