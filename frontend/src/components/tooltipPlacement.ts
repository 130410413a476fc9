// Where a tooltip goes: beside its control, inside the window, and never over an open menu, list or
// panel (the control's own included), so it never hides what the user is choosing from.

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

export type Side = "below" | "above" | "right" | "left";

export interface Placement {
  left: number;
  top: number;
  side: Side;
}

/** Space between the control and its tooltip, and between the tooltip and the window's edge. */
export const GAP = 6;
const MARGIN = 4;
/** A menu's or panel's own inner margin, which a tooltip may touch (it hides none of their entries). */
const EDGE = 4;

const overlaps = (a: Box, b: Box) =>
  a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height && b.top < a.top + a.height;

/**
 * The first side (below, above, right, left) where a tooltip of `size` fits in the window (`view`) and
 * covers none of `obstacles`; centred on the control along that side and kept inside the window. Null
 * when no side will do: the tooltip is then not shown (the control still has its name).
 */
export function placeTooltip(
  anchor: Box,
  size: { width: number; height: number },
  view: { width: number; height: number },
  obstacles: Box[] = [],
): Placement | null {
  const clampX = (x: number) => Math.max(MARGIN, Math.min(x, view.width - size.width - MARGIN));
  const clampY = (y: number) => Math.max(MARGIN, Math.min(y, view.height - size.height - MARGIN));
  const centreX = clampX(anchor.left + anchor.width / 2 - size.width / 2);
  const centreY = clampY(anchor.top + anchor.height / 2 - size.height / 2);
  const candidates: Placement[] = [
    { side: "below", left: centreX, top: anchor.top + anchor.height + GAP },
    { side: "above", left: centreX, top: anchor.top - GAP - size.height },
    { side: "right", left: anchor.left + anchor.width + GAP, top: centreY },
    { side: "left", left: anchor.left - GAP - size.width, top: centreY },
  ];
  const kept = obstacles.map((o) => ({
    left: o.left + EDGE,
    top: o.top + EDGE,
    width: o.width - 2 * EDGE,
    height: o.height - 2 * EDGE,
  }));
  for (const place of candidates) {
    const box = { left: place.left, top: place.top, width: size.width, height: size.height };
    const inside =
      box.left >= MARGIN - 0.5 &&
      box.top >= MARGIN - 0.5 &&
      box.left + box.width <= view.width - MARGIN + 0.5 &&
      box.top + box.height <= view.height - MARGIN + 0.5;
    if (inside && !kept.some((o) => overlaps(box, o))) return place;
  }
  return null;
}
