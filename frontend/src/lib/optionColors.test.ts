import { describe, expect, it } from "vitest";
import { OPTION_COLORS, optionColor } from "./optionColors";

describe("option colours", () => {
  it.each(OPTION_COLORS.map((color) => [color, color]))("%s stays %s", (color, shown) => {
    expect(optionColor(color)).toBe(shown);
  });

  it.each([["brown"], ["Red"], [""], [null], [undefined], [3], [{}]])("%j shows as gray", (color) => {
    expect(optionColor(color)).toBe("gray");
  });
});
