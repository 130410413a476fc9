// How the page screen reaches the body of a document page: whether the body takes typing yet, and a way
// to put the caret at the start of the body with the words typed while it was still loading.
import type { Editor, JSONContent } from "@tiptap/core";

/** What the body can do with keys right now. */
export type BodyInput =
  /** The editor is not there yet, or the page is still connecting: keys are held until it takes them. */
  | { state: "loading" }
  /** The page shows read-only (locked, or live editing unavailable): there is nothing to type into. */
  | { state: "readonly" }
  /** The editor takes typing: `openStart` puts the caret at the start of the body; false when the editor
   *  has gone or stopped taking typing meanwhile (nothing was changed then). */
  | { state: "ready"; openStart(options?: OpenStartOptions): boolean };

export interface OpenStartOptions {
  /** Words typed before the body took keys; they go in at the start of the body. */
  text?: string;
  /** Whether the caret (and the keyboard) moves into the body; false only adds the words. */
  focus?: boolean;
}

/** Held text as the body's blocks: one paragraph per line. */
export function heldParagraphs(text: string): JSONContent[] {
  return text
    .replace(/\r\n?/g, "\n")
    .split("\n")
    .map((line) => (line ? { type: "paragraph", content: [{ type: "text", text: line }] } : { type: "paragraph" }));
}

/**
 * Puts the caret at the start of the body, as Enter in the page's title does: into the first block when
 * it is an empty line, else into a new empty line above what the body holds (so the words typed next do
 * not run into the first line's). Held text goes in at that place, the caret after it. False when the
 * editor takes no typing (gone, or read-only): nothing changed, and the caller keeps the words.
 */
export function openBodyStart(editor: Editor, { text = "", focus = true }: OpenStartOptions = {}): boolean {
  if (editor.isDestroyed || !editor.isEditable) return false;
  const first = editor.state.doc.firstChild;
  const emptyLine = !!first && first.isTextblock && first.content.size === 0 && first.type.name === "paragraph";
  if (!emptyLine && !focus && text === "") return true;
  let chain = editor.chain();
  if (!emptyLine) chain = chain.insertContentAt(0, { type: "paragraph" });
  // Position 1 is inside the first block: the start of the body.
  chain = chain.setTextSelection(1);
  if (text !== "") {
    const blocks = heldParagraphs(text);
    // As nodes, never as markup: what was typed is text, whatever characters it holds.
    chain = chain.insertContent(blocks.length === 1 ? (blocks[0].content ?? []) : blocks);
  }
  chain.run();
  if (!focus) return true;
  // At once, not in the next frame as the editor's own focus command does: a key pressed meanwhile would
  // land nowhere (the field that held the keys is going).
  editor.view.focus();
  editor.commands.scrollIntoView();
  return true;
}
