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
export async function addFilesToPage(files: File[], position: number | null, options: AddFilesOptions): Promise<FileNode[]> {
  if (files.length === 0) return [];
  const upload = options.upload ?? ((workspaceId: string, file: File) => apiClient.uploadFile(workspaceId, file));
  const { nodes, failures } = await uploadFilesAsNodes(files, (file) => upload(options.workspaceId, file));
  if (nodes.length > 0) options.insert(nodes, position);
  for (const { file, error } of failures) toast.error(`${file.name}: ${userError(i18n.t.bind(i18n), error, "[editorFiles]")}`);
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

/**
 * ProseMirror props for a plugin: pasted or dropped files are uploaded and inserted (a drop where it
 * lands, a paste at the selection), and so are pictures the web view pasted as "blob:" images. Pastes and
 * drops without files are left to the editor.
 */
export function fileTransferProps(options: Omit<AddFilesOptions, "workspaceId"> & { workspaceId: () => string | null }) {
  const take = (view: FileDropView, transfer: DataTransfer | null | undefined, position: number | null): boolean => {
    const workspaceId = options.workspaceId();
    const files = filesFromTransfer(transfer);
    if (!view.editable || !workspaceId || files.length === 0) return false;
    void addFilesToPage(files, position, { ...options, workspaceId });
    return true;
  };
  return {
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
