// The page editor's document schema and behaviour: paragraphs, headings, marks, lists, task lists,
// quotes, code blocks, rules and links (StarterKit and the list extension), images and file attachments
// as page bodies hold them, the empty-page placeholder, and, while a collaborative document is bound,
// the collaboration extension and other users' carets. Everything a document (or another user) brings
// in is rendered as attributes and text only: links and file addresses outside the allowed schemes are
// dropped, a peer's name is text and its colour a plain hex value.
import { Extension, Node, mergeAttributes, type AnyExtension, type Editor } from "@tiptap/core";
import Collaboration from "@tiptap/extension-collaboration";
import CollaborationCaret from "@tiptap/extension-collaboration-caret";
import Image from "@tiptap/extension-image";
import { OrderedList, TaskItem, TaskList } from "@tiptap/extension-list";
import { Placeholder } from "@tiptap/extensions";
import { NodeSelection, Plugin, PluginKey } from "@tiptap/pm/state";
import StarterKit from "@tiptap/starter-kit";
import { ReactNodeViewRenderer } from "@tiptap/react";
import { yCursorPlugin } from "@tiptap/y-tiptap";
import type { HocuspocusProvider } from "@hocuspocus/provider";
import type * as Y from "yjs";
import type { PageContent } from "../../lib/api/types";
import { safePeerColor, safePeerName } from "./collabLogic";
import { isAllowedLinkHref, isSafeFileUrl } from "../../lib/urls";
import type { SessionEditor } from "./collabSession";
import { fileTransferProps } from "../files/editorFiles";
import { attachmentHref, type FileNode } from "../files/fileNodes";
import { ImageNodeView } from "./FileNodeViews";
import { formatBytes } from "../../i18n/format";

const SafeImage = Image.extend({
  renderHTML({ HTMLAttributes }) {
    const src = isSafeFileUrl(HTMLAttributes.src) ? HTMLAttributes.src : null;
    return ["img", mergeAttributes(this.options.HTMLAttributes, { ...HTMLAttributes, src, draggable: "false" })];
  },
  // On the page the file flow's image view shows it (local copies offline, "Image not found" on failure).
  addNodeView() {
    return ReactNodeViewRenderer(ImageNodeView);
  },
}).configure({ allowBase64: true });

/**
 * Files pasted or dropped into the page: uploaded through the desktop client (offline as a pending upload
 * that shows at once from its local URL) and inserted as image or attachment nodes where they were put.
 */
const FileUploads = Extension.create<{ workspaceId: string | null; pageId: string | null }>({
  name: "fileUploads",
  addOptions() {
    return { workspaceId: null, pageId: null };
  },
  addProseMirrorPlugins() {
    const editor = this.editor;
    const { workspaceId, pageId } = this.options;
    return [
      new Plugin({
        key: new PluginKey("fileUploads"),
        props: fileTransferProps({ workspaceId: () => workspaceId, insert: insertFileNodes(editor, pageId) }),
      }),
    ];
  },
});

// Files whose upload ended while their page's editor could not take them (it was replaced as the page
// reconnected, or is read-only for a moment): they go in at the selection of the page's next editable
// editor, so an uploaded file never silently stays out of the page.
const waitingFileNodes = new Map<string, FileNode[][]>();

/** The file nodes waiting for the page's editor, taken out of the waiting list. */
export function takeWaitingFileNodes(pageId: string): FileNode[][] {
  const waiting = waitingFileNodes.get(pageId) ?? [];
  waitingFileNodes.delete(pageId);
  return waiting;
}

/**
 * Inserts file nodes at a position (a drop) or at the selection (a paste, the toolbar's picker). A drop
 * inside a line of text goes in before or after that line instead of splitting it; a selected image or
 * attachment (the one just dropped, say) is kept and the new files go in after it. When the editor can no
 * longer take them, the nodes of a known page wait for its next editable editor.
 */
export function insertFileNodes(
  editor: Editor,
  pageId: string | null = null,
): (nodes: FileNode[], position: number | null) => void {
  return (nodes, position) => {
    if (editor.isDestroyed || !editor.isEditable) {
      if (pageId !== null) waitingFileNodes.set(pageId, [...(waitingFileNodes.get(pageId) ?? []), nodes]);
      return;
    }
    const chain = editor.chain().focus();
    if (position === null) {
      const { selection } = editor.state;
      if (selection instanceof NodeSelection) chain.insertContentAt(selection.to, nodes).run();
      else chain.insertContent(nodes).run();
      return;
    }
    const at = editor.state.doc.resolve(Math.min(position, editor.state.doc.content.size));
    const target = at.parent.isTextblock && at.depth > 0 ? (at.parentOffset === 0 ? at.before() : at.after()) : at.pos;
    chain.insertContentAt(target, nodes).run();
  };
}

/** A file attached to a page: a card with its name (a link to the file) and size. */
export const FileAttachment = Node.create({
  name: "fileAttachment",
  group: "block",
  atom: true,
  draggable: true,
  selectable: true,
  addAttributes() {
    const data = (name: string, parse: (value: string | null) => unknown = (v) => v) => ({
      default: null,
      parseHTML: (element: HTMLElement) => parse(element.getAttribute(`data-${name}`)),
      renderHTML: () => ({}),
    });
    return {
      url: data("url"),
      fileId: data("file-id"),
      filename: data("filename"),
      contentType: data("content-type"),
      sizeBytes: data("size-bytes", (v) => (v === null || v === "" || Number.isNaN(Number(v)) ? null : Number(v))),
    };
  },
  parseHTML() {
    return [{ tag: 'div[data-type="file-attachment"]' }];
  },
  renderHTML({ node }) {
    const { url, fileId, filename, contentType, sizeBytes } = node.attrs as Record<string, unknown>;
    const name = typeof filename === "string" && filename !== "" ? filename : "file";
    // Offline the link points at the file cache's copy (resolved when the node is drawn).
    const href = isSafeFileUrl(url) ? attachmentHref(url) : null;
    const text = (value: unknown) => (typeof value === "string" ? value : "");
    return [
      "div",
      {
        "data-type": "file-attachment",
        class: "file-attachment",
        "data-url": href ?? "",
        "data-file-id": text(fileId),
        "data-filename": name,
        "data-content-type": text(contentType),
        "data-size-bytes": typeof sizeBytes === "number" ? String(sizeBytes) : "",
      },
      ["span", { class: "file-attachment-icon", "aria-hidden": "true" }, "📎"],
      href
        ? ["a", { class: "file-attachment-name", href, target: "_blank", rel: "noopener noreferrer" }, name]
        : ["span", { class: "file-attachment-name" }, name],
      ["span", { class: "file-attachment-size" }, formatBytes(sizeBytes)],
    ];
  },
});

/** What a click on a page's link does. */
export type LinkClick = "ignore" | "block" | "open";

/** A click on a link (its raw href): outside http/https/mailto it is blocked; while editing a plain click
 *  only places the caret; Ctrl/⌘-click, or any click on a read-only page, opens it. */
export function linkClickAction(href: string | null, editable: boolean, modifier: boolean): LinkClick {
  if (!isAllowedLinkHref(href)) return "block";
  return editable && !modifier ? "ignore" : "open";
}

/** Routes clicks on links inside the document: nothing navigates the app's own view, and allowed links
 *  open through `open` (the desktop launcher). */
const LinkClickPolicy = Extension.create<{ open: (url: string) => void }>({
  name: "linkClickPolicy",
  addOptions() {
    return { open: () => {} };
  },
  addProseMirrorPlugins() {
    const open = this.options.open;
    const onClick = (view: { editable: boolean; dom: Element }, event: MouseEvent) => {
      const target = event.target instanceof Element ? event.target.closest("a") : null;
      if (!target || !view.dom.contains(target)) return false;
      event.preventDefault();
      if (event.type !== "click" || event.button !== 0) return true;
      const href = target.getAttribute("href");
      if (linkClickAction(href, view.editable, event.ctrlKey || event.metaKey) === "open") open(href!.trim());
      return false;
    };
    return [
      new Plugin({
        key: new PluginKey("linkClickPolicy"),
        props: { handleDOMEvents: { click: onClick, auxclick: onClick } },
      }),
    ];
  },
});

/** A peer's selection: a translucent background in its checked colour. */
export function selectionOf(user: Record<string, unknown>): { class: string; style: string } {
  const color = safePeerColor(user.color);
  const hex = color.length === 4 ? color.replace(/[0-9a-f]/gi, (d) => d + d) : color;
  const [r, g, b] = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
  return { class: "collaboration-carets__selection", style: `background-color: rgba(${r}, ${g}, ${b}, 0.25)` };
}

/** Tells assistive technology whether the document can be edited right now (it is a text box either way). */
const ReadOnlyState = Extension.create({
  name: "readOnlyState",
  addProseMirrorPlugins() {
    const editor = this.editor;
    return [
      new Plugin({
        key: new PluginKey("readOnlyState"),
        props: { attributes: () => ({ "aria-readonly": editor.isEditable ? "false" : "true" }) },
      }),
    ];
  },
});

/** A peer's caret: its label holds the peer's name as plain text, its colour a checked hex value. */
export function caretOf(user: Record<string, unknown>): HTMLElement {
  const color = safePeerColor(user.color);
  const caret = document.createElement("span");
  caret.className = "collaboration-carets__caret";
  caret.style.borderColor = color;
  const label = document.createElement("div");
  label.className = "collaboration-carets__label";
  label.style.backgroundColor = color;
  label.textContent = safePeerName(user.name);
  caret.append(label);
  return caret;
}

/** The carets of other users, from their raw awareness states (no colour reaches a style unchecked). */
const SafeCollaborationCaret = CollaborationCaret.extend({
  addProseMirrorPlugins() {
    const [awarenessListener] = this.parent?.() ?? [];
    const provider = this.options.provider as HocuspocusProvider;
    return [
      ...(awarenessListener ? [awarenessListener] : []),
      yCursorPlugin(provider.awareness!, {
        cursorBuilder: (user) => caretOf(user),
        selectionBuilder: (user) => selectionOf(user),
      }),
    ];
  },
});

export interface CollabBinding {
  doc: Y.Doc;
  provider: HocuspocusProvider;
  user: { name: string; color: string };
}

export interface ExtensionOptions {
  placeholder: string;
  openLink(url: string): void;
  collab?: CollabBinding | null;
  /** The page's workspace, where pasted and dropped files are uploaded. */
  workspaceId?: string | null;
  /** The page: files whose upload ends while its editor cannot take them wait for its next one. */
  pageId?: string | null;
  /** The accessible name of a task's checkbox. */
  taskCheckboxLabel?: string;
}

/*
 * Lists as the accessibility tree sees them. The web engine's page process aborts when an accessibility
 * client (a screen reader) asks for the text around the end of a list item whose next line starts with
 * an embedded object: a list marker, or a form control such as a task's checkbox. So lists draw their
 * own markers (CSS generated content with empty alternative text, see editor.css) instead of the
 * engine's, keep their list role explicitly (an engine drops it from a list without markers), and a
 * task's box is a plain element with the checkbox role and its checked state, not a form control. A list
 * is still announced as a list, its items as items, and a task's box as a checkbox, checked or not.
 */
const LIST_ROLE = { role: "list" };

/** Numbered lists: the numbering (and its start) comes from a CSS counter the list resets. */
const AccessibleOrderedList = OrderedList.extend({
  renderHTML({ HTMLAttributes }) {
    const { start, type, ...rest } = HTMLAttributes as { start?: number; type?: string | null };
    const first = typeof start === "number" && Number.isFinite(start) ? start : 1;
    const attrs = mergeAttributes(this.options.HTMLAttributes, rest, LIST_ROLE, {
      style: `counter-reset: tm-ol ${first - 1}`,
    });
    if (first !== 1) attrs.start = first;
    if (type && type !== "1") attrs.type = type;
    return ["ol", attrs, 0];
  },
});

/**
 * A task: its box (not editable text; role checkbox, named by `checkboxLabel`), then its content. A
 * click on the box, or an assistive technology's press, ticks or unticks the item; in a read-only page
 * nothing changes.
 */
const AccessibleTaskItem = TaskItem.extend<
  { checkboxLabel: string } & ReturnType<NonNullable<typeof TaskItem.config.addOptions>>
>({
  addOptions() {
    return { ...this.parent!(), checkboxLabel: "Done" };
  },
  addNodeView() {
    return ({ node, HTMLAttributes, getPos, editor }) => {
      const item = document.createElement("li");
      const checkbox = document.createElement("span");
      const content = document.createElement("div");
      checkbox.className = "task-checkbox";
      checkbox.contentEditable = "false";
      checkbox.setAttribute("role", "checkbox");
      checkbox.setAttribute("aria-label", this.options.checkboxLabel);
      checkbox.addEventListener("mousedown", (event) => event.preventDefault());
      checkbox.addEventListener("click", (event) => {
        event.preventDefault();
        if (!editor.isEditable || typeof getPos !== "function") return;
        const checked = checkbox.getAttribute("aria-checked") !== "true";
        editor
          .chain()
          .focus(undefined, { scrollIntoView: false })
          .command(({ tr }) => {
            const position = getPos();
            if (typeof position !== "number") return false;
            const current = tr.doc.nodeAt(position);
            tr.setNodeMarkup(position, undefined, { ...current?.attrs, checked });
            return true;
          })
          .run();
      });
      const apply = (attributes: Record<string, unknown>, checked: boolean) => {
        for (const [key, value] of Object.entries({ ...this.options.HTMLAttributes, ...attributes })) {
          if (value === null || value === undefined) item.removeAttribute(key);
          else item.setAttribute(key, String(value));
        }
        item.dataset.checked = String(checked);
        checkbox.setAttribute("aria-checked", String(checked));
        checkbox.setAttribute("aria-disabled", String(!editor.isEditable));
      };
      apply(HTMLAttributes, Boolean(node.attrs.checked));
      item.append(checkbox, content);
      return {
        dom: item,
        contentDOM: content,
        update: (updated) => {
          if (updated.type !== this.type) return false;
          apply({}, Boolean(updated.attrs.checked));
          return true;
        },
      };
    };
  },
});

/** The editor's extensions; with a collaborative document its own undo history is off. */
export function pageExtensions({
  placeholder,
  openLink,
  collab,
  workspaceId = null,
  pageId = null,
  taskCheckboxLabel = "Done",
}: ExtensionOptions): AnyExtension[] {
  const extensions: AnyExtension[] = [
    StarterKit.configure({
      heading: { levels: [1, 2, 3] },
      bulletList: { HTMLAttributes: LIST_ROLE },
      orderedList: false,
      undoRedo: collab ? false : undefined,
      link: {
        openOnClick: false,
        autolink: true,
        linkOnPaste: true,
        defaultProtocol: "https",
        isAllowedUri: (url) => isAllowedLinkHref(url),
        HTMLAttributes: { target: "_blank", rel: "noopener noreferrer nofollow" },
      },
    }),
    AccessibleOrderedList,
    TaskList.configure({ HTMLAttributes: LIST_ROLE }),
    AccessibleTaskItem.configure({ nested: true, checkboxLabel: taskCheckboxLabel }),
    SafeImage,
    FileAttachment,
    Placeholder.configure({ placeholder }),
    LinkClickPolicy.configure({ open: openLink }),
    ReadOnlyState,
    FileUploads.configure({ workspaceId, pageId }),
  ];
  if (collab) {
    extensions.push(
      Collaboration.configure({ document: collab.doc }),
      SafeCollaborationCaret.configure({ provider: collab.provider, user: collab.user }),
    );
  }
  return extensions;
}

/** The editor as the collaboration session uses it. */
export function sessionEditor(editor: Editor): SessionEditor {
  return {
    getJSON: () => editor.getJSON() as PageContent,
    replaceContent: (content) => {
      if (!editor.isDestroyed) editor.commands.setContent(content, { emitUpdate: false });
    },
  };
}
