import { describe, expect, it } from "vitest";
import { GAP, placeTooltip, type Box } from "./tooltipPlacement";

const view = { width: 800, height: 600 };
const size = { width: 100, height: 24 };
const box = (left: number, top: number, width: number, height: number): Box => ({ left, top, width, height });
const button = box(300, 300, 28, 28);

describe("tooltip placement", () => {
  it.each([
    { name: "below its control, centred", anchor: button, obstacles: [], side: "below", at: [264, 328 + GAP] },
    {
      name: "above when there is no room below",
      anchor: box(300, 580, 28, 16),
      obstacles: [],
      side: "above",
      at: [264, 580 - GAP - 24],
    },
    // A menu opened below the control (as the page's menus open): the tooltip goes above it.
    {
      name: "above when a menu lies below",
      anchor: button,
      obstacles: [box(290, 332, 200, 160)],
      side: "above",
      at: [264, 300 - GAP - 24],
    },
    // A control at the top of its own panel (inside its inner margin): below is the panel, above is free.
    {
      name: "out of its own panel",
      anchor: box(420, 108, 26, 26),
      obstacles: [box(400, 100, 260, 300)],
      side: "above",
      at: [383, 108 - GAP - 24],
    },
    {
      name: "beside when above and below are taken",
      anchor: button,
      obstacles: [box(0, 330, 800, 270), box(0, 0, 800, 298)],
      side: "right",
      at: [328 + GAP, 302],
    },
    {
      name: "kept inside the window at the right edge",
      anchor: box(780, 300, 16, 16),
      obstacles: [],
      side: "below",
      at: [696, 316 + GAP],
    },
  ])("$name", ({ anchor, obstacles, side, at }) => {
    const place = placeTooltip(anchor, size, view, obstacles);
    expect(place?.side).toBe(side);
    expect([place?.left, place?.top]).toEqual(at);
  });

  it("stays away when every side would cover a menu", () => {
    const everywhere = [box(0, 0, 800, 299), box(0, 329, 800, 271), box(0, 0, 299, 600), box(329, 0, 471, 600)];
    expect(placeTooltip(button, size, view, everywhere)).toBeNull();
  });

  it("never overlaps a menu's entries or leaves the window, wherever the control is", () => {
    const menu = box(200, 200, 240, 180);
    const entries = box(204, 204, 232, 172);
    for (let x = 0; x < 800; x += 37)
      for (let y = 0; y < 600; y += 29) {
        const anchor = box(x, y, 24, 24);
        const place = placeTooltip(anchor, size, view, [menu]);
        if (!place) continue;
        const tip = box(place.left, place.top, size.width, size.height);
        const overlaps =
          tip.left < entries.left + entries.width &&
          entries.left < tip.left + tip.width &&
          tip.top < entries.top + entries.height &&
          entries.top < tip.top + tip.height;
        expect(overlaps, `control at ${x},${y}`).toBe(false);
        expect(
          tip.left >= 0 && tip.top >= 0 && tip.left + tip.width <= 800 && tip.top + tip.height <= 600,
          `control at ${x},${y}`,
        ).toBe(true);
      }
  });
});
