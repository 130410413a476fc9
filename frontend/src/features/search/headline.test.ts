import { describe, expect, it } from "vitest";
import { excerptWorthShowing, headlineParts } from "./headline";

describe("search excerpts", () => {
  it.each([
    ["", []],
    ["plain words", [{ text: "plain words", match: false }]],
    [
      "Book the <b>Zürich</b> <b>hotel</b> today",
      [
        { text: "Book the ", match: false },
        { text: "Zürich", match: true },
        { text: " ", match: false },
        { text: "hotel", match: true },
        { text: " today", match: false },
      ],
    ],
    // Anything else that looks like markup is text.
    [
      "<script>x</script> <b><i>a</i></b>",
      [
        { text: "<script>x</script> ", match: false },
        { text: "<i>a</i>", match: true },
      ],
    ],
    // A marker left open marks the rest; a stray closing marker is dropped.
    [
      "a</b> <b>b",
      [
        { text: "a ", match: false },
        { text: "b", match: true },
      ],
    ],
  ])("%j", (headline, parts) => {
    expect(headlineParts(headline)).toEqual(parts);
  });

  it.each([
    ["<b>Meeting</b> notes", "Meeting notes", false],
    ["", "Meeting notes", false],
    ["the <b>agenda</b> of Monday", "Meeting notes", true],
  ])("%j beside the title %j is shown: %s", (headline, title, shown) => {
    expect(excerptWorthShowing(headlineParts(headline), title)).toBe(shown);
  });
});
