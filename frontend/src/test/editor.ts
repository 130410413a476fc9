// Page editors for tests under jsdom: each made with the page's own extensions in a fresh element and
// destroyed after the test.
import { afterEach } from "vitest";
import { Editor, type JSONContent } from "@tiptap/core";
import { pageExtensions } from "../features/editor/extensions";

// jsdom lays nothing out: ranges answer no boxes (the editor asks for them when it scrolls to the caret).
Range.prototype.getClientRects ??= function () {
  return [] as unknown as DOMRectList;
};
Range.prototype.getBoundingClientRect ??= () => new DOMRect();

let editors: Editor[] = [];
afterEach(() => {
  for (const editor of editors) if (!editor.isDestroyed) editor.destroy();
  editors = [];
});

/** An editor holding these blocks, without a collaborative document. */
export function editorWith(content: JSONContent[], editable = true): Editor {
  const element = document.createElement("div");
  document.body.append(element);
  const editor = new Editor({
    element,
    extensions: pageExtensions({ placeholder: "", openLink: () => {}, collab: null }),
    content: { type: "doc", content },
    editable,
  });
  editors.push(editor);
  return editor;
}
