// Adding files to a page in the editor: paste, drop and the toolbar's file picker all come here. Each
// file goes through the desktop client's upload (online to the server, offline as a pending upload that
// shows at once from its local URL) and is inserted as an image or a file attachment node where the user
// put it. The editor plugs `fileTransferProps` into a ProseMirror plugin's props and calls `pickFiles`
// and `addFilesToPage` from its toolbar button.
import type { Slice } from "@tiptap/pm/model";
import i18n from "i18next";
import { apiClient } from "../../apiClient";
import type { FileRecord } from "../../lib/api/types";
import { userError } from "../../lib/userError";
import { toast } from "../../stores/toastStore";
import { filesFromTransfer, uploadFilesAsNodes, type FileNode } from "./fileNodes";

/** What of the editor's view the handlers use (a ProseMirror EditorView has all of it). */
export interface FileDropView {
  editable: boolean;
  posAtCoords(coords: { left: number; top: number }): { pos: number } | null;
}

export interface AddFilesOptions {
  workspaceId: string;
  /** Inserts the nodes at `position` (the selection when null), e.g. TipTap's insertContentAt. */
  insert(nodes: FileNode[], position: number | null): void;
  /** The upload; the desktop client's by default. */
  upload?: (workspaceId: string, file: File) => Promise<FileRecord>;
}

/**
 * Uploads the files and inserts their nodes (in the order given) at `position`. A file that cannot be
 * uploaded is left out and reported with a toast; the others still go in. Resolves with the nodes inserted.
 */
export async function addFilesToPage(
  files: File[],
  position: number | null,
  options: AddFilesOptions,
): Promise<FileNode[]> {
  if (files.length === 0) return [];
  const upload = options.upload ?? ((workspaceId: string, file: File) => apiClient.uploadFile(workspaceId, file));
  const { nodes, failures } = await uploadFilesAsNodes(files, (file) => upload(options.workspaceId, file));
  if (nodes.length > 0) options.insert(nodes, position);
  for (const { file, error } of failures)
    toast.error(`${file.name}: ${userError(i18n.t.bind(i18n), error, "[editorFiles]")}`);
  return nodes;
}

/**
 * The pictures of a paste that the web view turned into page-local "blob:" images (WebKitGTK offers a
 * copied picture to the page only that way, not as a file): their addresses, when the paste holds
 * nothing else but empty lines. Such an address dies with the window, so the picture must be uploaded.
 */
export function pastedBlobImages(slice: Slice | null | undefined): string[] {
  if (!slice) return [];
  const urls: string[] = [];
  let other = false;
  slice.content.descendants((node) => {
    const src: unknown = node.attrs.src;
    if (node.type.name === "image" && typeof src === "string" && src.startsWith("blob:")) urls.push(src);
    else if (node.isLeaf && !node.isText) other = true;
    return true;
  });
  if (other || slice.content.textBetween(0, slice.content.size, "", "").trim() !== "") return [];
  return urls;
}

/** The files behind page-local "blob:" addresses; one that cannot be read is left out and logged. */
export async function filesFromBlobUrls(urls: string[]): Promise<File[]> {
  const files: File[] = [];
  for (const url of urls) {
    try {
      const answer = await fetch(url);
      const type = answer.headers.get("Content-Type") || "image/png";
      files.push(new File([await answer.arrayBuffer()], "image.png", { type }));
    } catch (error) {
      console.warn("[editorFiles] could not read a pasted picture:", error);
    }
  }
  return files;
}

// Drags that began in this page (an image moved inside the document, a link of the page): never files.
let dragFromPage = false;
if (typeof document !== "undefined") {
  document.addEventListener("dragstart", () => (dragFromPage = true), true);
  const over = () => (dragFromPage = false);
  document.addEventListener("dragend", over, true);
  document.addEventListener("drop", over, true);
}

/** Whether a drag over the page carries files from another program that the drop event will not hand out. */
export function isHiddenFileDrag(types: readonly string[], fromPage = dragFromPage): boolean {
  return !fromPage && !types.includes("Files") && types.includes("text/uri-list");
}

/** What the editor's view offers the drop catcher (a ProseMirror EditorView has all of it). */
export interface CatcherView extends FileDropView {
  dom: Element;
}

/**
 * WebKitGTK hands files dragged in from another program (a file manager) to a file input only: the drop
 * event's dataTransfer lists "text/uri-list" and no files. While such a drag is over the editor, an
 * invisible file input lies over it and takes the drop; its files go where the pointer let them go. The
 * input goes away when the drag leaves it, after the drop, and when no drop follows.
 */
export function dropCatcher(onFiles: (files: File[], coords: { left: number; top: number }) => void) {
  let input: HTMLInputElement | null = null;
  let coords = { left: 0, top: 0 };
  let idle: ReturnType<typeof setTimeout> | undefined;
  const hide = () => {
    clearTimeout(idle);
    input?.remove();
    input = null;
  };
  return {
    /** Lays the input over `area` (or keeps it there) for a drag at `at`. */
    show(area: DOMRect, at: { left: number; top: number }) {
      coords = at;
      clearTimeout(idle);
      // A drag that ends elsewhere (Escape, outside the window) sends the input no event.
      idle = setTimeout(hide, 3000);
      if (input) return;
      const catcher = document.createElement("input");
      catcher.type = "file";
      catcher.multiple = true;
      catcher.className = "file-drop-catcher";
      catcher.setAttribute("aria-hidden", "true");
      catcher.tabIndex = -1;
      Object.assign(catcher.style, {
        position: "fixed",
        left: `${area.left}px`,
        top: `${area.top}px`,
        width: `${Math.max(area.width, 1)}px`,
        height: `${Math.max(area.height, 1)}px`,
        opacity: "0",
        zIndex: "2147480000",
        cursor: "copy",
      });
      catcher.addEventListener("dragover", (event) => {
        coords = { left: event.clientX, top: event.clientY };
        clearTimeout(idle);
        idle = setTimeout(hide, 3000);
      });
      catcher.addEventListener("dragleave", hide);
      catcher.addEventListener("drop", (event) => {
        coords = { left: event.clientX, top: event.clientY };
        clearTimeout(idle);
        idle = setTimeout(hide, 1000);
      });
      catcher.addEventListener("change", () => {
        const files = Array.from(catcher.files ?? []);
        const at = coords;
        hide();
        if (files.length > 0) onFiles(files, at);
      });
      document.body.append(catcher);
      input = catcher;
    },
    hide,
  };
}

/**
 * ProseMirror props for a plugin: pasted or dropped files are uploaded and inserted (a drop where it
 * lands, a paste at the selection), and so are pictures the web view pasted as "blob:" images. Pastes and
 * drops without files are left to the editor. Files dragged in from another program reach the page
 * through the drop catcher above.
 */
export function fileTransferProps(
  options: Omit<AddFilesOptions, "workspaceId"> & { workspaceId: () => string | null },
) {
  const take = (view: FileDropView, transfer: DataTransfer | null | undefined, position: number | null): boolean => {
    const workspaceId = options.workspaceId();
    const files = filesFromTransfer(transfer);
    if (!view.editable || !workspaceId || files.length === 0) return false;
    void addFilesToPage(files, position, { ...options, workspaceId });
    return true;
  };
  let catcherView: CatcherView | null = null;
  const catcher = dropCatcher((files, coords) => {
    const view = catcherView;
    const workspaceId = options.workspaceId();
    if (!view || !view.editable || !workspaceId) return;
    const at = view.posAtCoords(coords);
    void addFilesToPage(files, at ? at.pos : null, { ...options, workspaceId });
  });
  return {
    handleDOMEvents: {
      dragover(view: CatcherView, event: DragEvent): boolean {
        const types = Array.from(event.dataTransfer?.types ?? []);
        if (!view.editable || !options.workspaceId() || !isHiddenFileDrag(types)) return false;
        catcherView = view;
        catcher.show(view.dom.getBoundingClientRect(), { left: event.clientX, top: event.clientY });
        return false;
      },
    },
    handlePaste(view: FileDropView, event: ClipboardEvent, slice?: Slice): boolean {
      if (take(view, event.clipboardData, null)) return true;
      const workspaceId = options.workspaceId();
      const blobs = pastedBlobImages(slice);
      if (!view.editable || !workspaceId || blobs.length === 0) return false;
      void filesFromBlobUrls(blobs).then((files) => addFilesToPage(files, null, { ...options, workspaceId }));
      return true;
    },
    handleDrop(view: FileDropView, event: DragEvent): boolean {
      const at = view.posAtCoords({ left: event.clientX, top: event.clientY });
      const handled = take(view, event.dataTransfer, at ? at.pos : null);
      if (handled) event.preventDefault();
      return handled;
    },
  };
}

/** Opens the system's file picker; resolves with the files chosen (none when the picker is dismissed). */
export function pickFiles(accept = ""): Promise<File[]> {
  return new Promise((resolve) => {
    const input = document.createElement("input");
    input.type = "file";
    input.multiple = true;
    if (accept) input.accept = accept;
    input.style.display = "none";
    const done = () => {
      resolve(Array.from(input.files ?? []));
      input.remove();
    };
    input.addEventListener("change", done, { once: true });
    input.addEventListener("cancel", done, { once: true });
    document.body.append(input);
    input.click();
  });
}
