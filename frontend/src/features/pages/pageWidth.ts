// The widths a page's column can take (a page record's page_width; "lg" unless the user chose another).
export const PAGE_WIDTHS = ["sm", "md", "lg", "full"] as const;
export type PageWidth = (typeof PAGE_WIDTHS)[number];

/** A known width, or "lg" for anything else the server may hold. */
export function pageWidthOf(value: string | null | undefined): PageWidth {
  return (PAGE_WIDTHS as readonly string[]).includes(value ?? "") ? (value as PageWidth) : "lg";
}
