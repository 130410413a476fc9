// File URLs of page bodies: the ids and names they suggest, the kind of URL a prefetch may download, and
// the files a body references.
import { isWebUrl } from "../urls";

/** Where a page node holds its file URL. */
export const FILE_URL_ATTRIBUTES: Readonly<Record<string, string>> = { image: "src", fileAttachment: "url" };

/** A file referenced by a page body. */
export interface FileRef {
  url: string;
  fileId?: string;
  sizeBytes?: number;
}

function pathSegments(url: string): string[] {
  const path = url.split(/[?#]/, 1)[0].replace(/^[a-z][a-z0-9+.-]*:\/\/[^/]*/i, "");
  return path.split("/").filter((s) => s !== "");
}

function lastSegment(url: string): string | null {
  const segments = pathSegments(url);
  if (segments.length === 0) return null;
  // The service serves a file's bytes at ".../files/{id}/content": the last segment is the same for every
  // file there, so the id before it names the file (else every such image would share one cache entry).
  if (segments.length >= 3 && segments.at(-1) === "content" && segments.at(-3) === "files") return segments.at(-2)!;
  return segments.at(-1)!;
}

/** The file id a URL names: its last non-empty path segment (without the query), else the whole URL. */
export function fileIdFromUrl(url: string): string {
  return lastSegment(url) ?? url;
}

/** The file name a URL suggests: as fileIdFromUrl, else "file". */
export function fileNameFromUrl(url: string): string {
  return lastSegment(url) ?? "file";
}

/**
 * The files a page body references, in document order (a node before its children), each URL once.
 * Only http and https URLs are collected: local ("tamri-local:"), inline ("data:") and any other kind of
 * URL is never downloaded by a prefetch.
 */
export function collectFileRefs(content: unknown): FileRef[] {
  const refs: FileRef[] = [];
  const seen = new Set<string>();
  const walk = (node: unknown): void => {
    if (Array.isArray(node)) {
      for (const child of node) walk(child);
      return;
    }
    if (!node || typeof node !== "object") return;
    const record = node as Record<string, unknown>;
    const attribute = typeof record.type === "string" ? FILE_URL_ATTRIBUTES[record.type] : undefined;
    const attrs = record.attrs;
    if (attribute && attrs && typeof attrs === "object" && !Array.isArray(attrs)) {
      const values = attrs as Record<string, unknown>;
      const url = values[attribute];
      if (typeof url === "string" && url !== "" && isWebUrl(url) && !seen.has(url)) {
        seen.add(url);
        const ref: FileRef = { url };
        if (typeof values.fileId === "string") ref.fileId = values.fileId;
        if (typeof values.sizeBytes === "number") ref.sizeBytes = values.sizeBytes;
        refs.push(ref);
      }
    }
    if (Array.isArray(record.content)) walk(record.content);
  };
  walk(content);
  return refs;
}
