import { describe, expect, it } from "vitest";
import type { Editor, JSONContent } from "@tiptap/core";
import { editorWith } from "../../test/editor";
import type { ImageNode } from "../files/fileNodes";
import { insertFileNodes, takeWaitingFileNodes } from "./extensions";

const p = (text: string): JSONContent => ({ type: "paragraph", content: [{ type: "text", text }] });

describe("files whose upload ends while the page's editor cannot take them", () => {
  const image: ImageNode = {
    type: "image",
    attrs: { src: "tamri-local://localhost/f-1", alt: "plan.png", title: null },
  };
  const srcs = (editor: Editor) =>
    ((editor.getJSON() as JSONContent).content ?? []).filter((b) => b.type === "image").map((b) => b.attrs?.src);

  it.each([
    { name: "a replaced editor", spoil: (editor: Editor) => editor.destroy() },
    { name: "an editor read-only for a moment", spoil: (editor: Editor) => editor.setEditable(false, false) },
  ])("wait for the page's next editable editor after $name, and go in there once", ({ spoil }) => {
    const first = editorWith([p("Before")]);
    const insert = insertFileNodes(first, "page-1");
    spoil(first);
    insert([image], null);
    if (!first.isDestroyed) expect(srcs(first)).toEqual([]);

    const next = editorWith([p("Before")]);
    expect(takeWaitingFileNodes("page-2")).toEqual([]);
    for (const nodes of takeWaitingFileNodes("page-1")) insertFileNodes(next, "page-1")(nodes, null);
    expect(srcs(next)).toEqual(["tamri-local://localhost/f-1"]);
    expect(takeWaitingFileNodes("page-1")).toEqual([]);
  });

  it("go in at once when the editor takes them", () => {
    const editor = editorWith([p("Before")]);
    insertFileNodes(editor, "page-3")([image], null);
    expect(srcs(editor)).toEqual(["tamri-local://localhost/f-1"]);
    expect(takeWaitingFileNodes("page-3")).toEqual([]);
  });
});
