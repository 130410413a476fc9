import { describe, expect, it } from "vitest";
import type { Editor, JSONContent } from "@tiptap/core";
import { editorWith } from "../../test/editor";
import { heldParagraphs, openBodyStart } from "./bodyInput";

const p = (text?: string): JSONContent =>
  text ? { type: "paragraph", content: [{ type: "text", text }] } : { type: "paragraph" };
const h2 = (text: string): JSONContent => ({ type: "heading", attrs: { level: 2 }, content: [{ type: "text", text }] });

/** The document's blocks as "type:text" lines. */
const blocks = (editor: Editor) =>
  ((editor.getJSON() as JSONContent).content ?? []).map(
    (b) => `${b.type}:${(b.content ?? []).map((t) => t.text ?? "").join("")}`,
  );

describe("the start of the body", () => {
  it.each([
    { name: "an empty body takes the caret in its first line", body: [p()], text: "", after: ["paragraph:"] },
    {
      name: "a body with text gets a new first line",
      body: [p("Existing")],
      text: "",
      after: ["paragraph:", "paragraph:Existing"],
    },
    {
      name: "a heading first keeps its place below the new line",
      body: [h2("Plan"), p("x")],
      text: "",
      after: ["paragraph:", "heading:Plan", "paragraph:x"],
    },
    { name: "held words fill the empty first line", body: [p()], text: "Hello", after: ["paragraph:Hello"] },
    {
      name: "held words go above what the body holds",
      body: [p("Existing")],
      text: "New",
      after: ["paragraph:New", "paragraph:Existing"],
    },
    {
      name: "held lines become lines",
      body: [p("Existing")],
      text: "one\r\ntwo\n\nfour",
      after: ["paragraph:one", "paragraph:two", "paragraph:", "paragraph:four", "paragraph:Existing"],
    },
    {
      name: "markup typed is text",
      body: [p()],
      text: "<b>not bold</b> & <img src=x>",
      after: ["paragraph:<b>not bold</b> & <img src=x>"],
    },
  ])("$name", ({ body, text, after }) => {
    const editor = editorWith(body);
    openBodyStart(editor, { text });
    expect(blocks(editor)).toEqual(after);
    expect((editor.getJSON() as JSONContent).content?.[0]?.content?.[0]?.marks).toBeUndefined();
    // The caret stands after the held words: the next key continues them.
    editor.commands.insertContent("!");
    const lines = text.replace(/\r\n?/g, "\n").split("\n");
    expect(blocks(editor)[lines.length - 1]).toBe(`paragraph:${lines.at(-1)}!`);
  });

  it("takes the keyboard, or only adds the words when asked not to", () => {
    const editor = editorWith([p("Existing")]);
    openBodyStart(editor, { text: "quiet", focus: false });
    expect(blocks(editor)).toEqual(["paragraph:quiet", "paragraph:Existing"]);
    expect(editor.view.hasFocus()).toBe(false);
    openBodyStart(editor, {});
    expect(editor.view.hasFocus()).toBe(true);
    expect(blocks(editor)).toEqual(["paragraph:", "paragraph:quiet", "paragraph:Existing"]);
  });

  it("changes nothing in a read-only body", () => {
    const editor = editorWith([p("Existing")], false);
    expect(openBodyStart(editor, { text: "lost?" })).toBe(false);
    expect(blocks(editor)).toEqual(["paragraph:Existing"]);
  });

  it("says so when the editor has gone, so that the caller keeps the words", () => {
    const editor = editorWith([p()]);
    expect(openBodyStart(editor, { text: "kept" })).toBe(true);
    editor.destroy();
    expect(openBodyStart(editor, { text: "kept elsewhere" })).toBe(false);
  });

  it("splits held text into paragraphs by line", () => {
    expect(heldParagraphs("a\nb")).toEqual([p("a"), p("b")]);
    expect(heldParagraphs("")).toEqual([p()]);
  });
});
