// Files added to a page: each picked, pasted or dropped file is uploaded through the desktop client
// (online to the server, offline as a pending upload) and becomes a node of the page body: pictures an
// image node, everything else a file attachment node. The editor inserts the nodes where the user put
// the files.
import type { FileRecord } from "../../lib/api/types";
import { resolveOfflineFileUrl } from "../../lib/desktop/offlineFileUrls";

export interface ImageNode {
  type: "image";
  attrs: { src: string; alt: string; title: null };
}

export interface FileAttachmentNode {
  type: "fileAttachment";
  attrs: { url: string; fileId: string; filename: string; contentType: string; sizeBytes: number };
}

export type FileNode = ImageNode | FileAttachmentNode;

/** Pictures a page shows inline; other files (and pictures the web view cannot draw) are attachments. */
const INLINE_IMAGE_TYPES = new Set([
  "image/png",
  "image/jpeg",
  "image/jpg",
  "image/gif",
  "image/webp",
  "image/avif",
  "image/svg+xml",
]);

export function isInlineImage(type: string): boolean {
  return INLINE_IMAGE_TYPES.has(type.toLowerCase());
}

/** The node a page body holds for an uploaded (or pending) file. */
export function nodeForUpload(record: FileRecord, pickedType: string): FileNode {
  const type = record.content_type || pickedType || "application/octet-stream";
  if (isInlineImage(type) || isInlineImage(pickedType))
    return { type: "image", attrs: { src: record.url, alt: record.filename, title: null } };
  return {
    type: "fileAttachment",
    attrs: {
      url: record.url,
      fileId: record.id,
      filename: record.filename,
      contentType: type,
      sizeBytes: record.size_bytes,
    },
  };
}

/** The files of a paste or a drop (none for text or links). */
export function filesFromTransfer(transfer: DataTransfer | null | undefined): File[] {
  if (!transfer) return [];
  const files = Array.from(transfer.files ?? []);
  if (files.length > 0) return files;
  // Some sources (a copied picture) offer the file only as an item.
  const out: File[] = [];
  for (const item of Array.from(transfer.items ?? [])) {
    if (item.kind !== "file") continue;
    const file = item.getAsFile();
    if (file) out.push(file);
  }
  return out;
}

/** A pasted picture comes without a useful name ("image.png"); give it one that tells pastes apart. */
export function namedForPage(file: File, now = new Date()): File {
  if (file.name && file.name !== "image.png" && file.name !== "blob") return file;
  const extension = file.type === "image/jpeg" ? "jpg" : (file.type.split("/")[1] ?? "bin").replace(/[^a-z0-9]/gi, "");
  const stamp = now.toISOString().replace(/[-:]/g, "").replace(/\..*$/, "").replace("T", "-");
  return new File([file], `pasted-${stamp}.${extension}`, { type: file.type });
}

export interface UploadResult {
  nodes: FileNode[];
  failures: Array<{ file: File; error: unknown }>;
}

/**
 * Uploads the files one after the other and answers their nodes in order; a file that fails is left out
 * and reported, the others still go in.
 */
export async function uploadFilesAsNodes(
  files: File[],
  upload: (file: File) => Promise<FileRecord>,
): Promise<UploadResult> {
  const result: UploadResult = { nodes: [], failures: [] };
  for (const picked of files) {
    const file = namedForPage(picked);
    try {
      result.nodes.push(nodeForUpload(await upload(file), file.type));
    } catch (error) {
      result.failures.push({ file, error });
    }
  }
  return result;
}

/** Whether a URL is a file on the API's origin (served to signed-in requests only). */
export function isApiFileUrl(url: string, apiBaseUrl: string): boolean {
  try {
    const target = new URL(url);
    return (
      (target.protocol === "http:" || target.protocol === "https:") && target.origin === new URL(apiBaseUrl).origin
    );
  } catch {
    return false;
  }
}

/** Where a file attachment's link points when it is rendered: the local copy while offline. */
export function attachmentHref(url: string): string {
  return resolveOfflineFileUrl(url);
}
