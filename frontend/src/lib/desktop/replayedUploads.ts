// Pending uploads that have reached the server. A file added offline is referenced from its page by
// "tamri-local://localhost/{temp id}", a URL that only this device can load and only until the replay
// deletes the pending copy. Once the upload has replayed, the temporary id is remembered here with the
// server's URL (persisted, so a restart keeps it), so views keep showing the file and the editor can
// rewrite the URL in the page's document for every collaborator. The page an offline upload was added
// to is remembered too, so the replay can tell which document to rewrite.
import { LOCAL_FILE_URL_PREFIX } from "./fileUrls";

const REPLAYED_KEY = "tm-replayed-uploads";
const PAGES_KEY = "tm-pending-upload-pages";
/** Entries older than this are forgotten (the page's document has long been rewritten by then). */
export const REPLAYED_UPLOAD_RETENTION_MS = 2_592_000_000;
const MAX_ENTRIES = 1000;

interface Entry {
  url: string;
  at: number;
}

function read(key: string): Record<string, Entry> {
  try {
    const parsed = JSON.parse(localStorage.getItem(key) ?? "{}") as unknown;
    return parsed && typeof parsed === "object" && !Array.isArray(parsed) ? (parsed as Record<string, Entry>) : {};
  } catch {
    return {};
  }
}

function write(key: string, entries: Record<string, Entry>): void {
  const cutoff = Date.now() - REPLAYED_UPLOAD_RETENTION_MS;
  const kept = Object.entries(entries)
    .filter(([, e]) => e && typeof e.url === "string" && typeof e.at === "number" && e.at >= cutoff)
    .sort((a, b) => b[1].at - a[1].at)
    .slice(0, MAX_ENTRIES);
  try {
    localStorage.setItem(key, JSON.stringify(Object.fromEntries(kept)));
  } catch {
    // storage full or unavailable: the mapping is a convenience, the page still holds its URL
  }
}

/** Remembers that the pending upload `tempId` now lives at `serverUrl`. */
export function rememberReplayedUpload(tempId: string, serverUrl: string): void {
  if (!tempId || !serverUrl) return;
  const entries = read(REPLAYED_KEY);
  entries[tempId] = { url: serverUrl, at: Date.now() };
  write(REPLAYED_KEY, entries);
}

/** The server URL of a replayed pending upload, or null while it has not replayed (or is unknown). */
export function replayedUploadUrl(tempId: string): string | null {
  const entry = read(REPLAYED_KEY)[tempId];
  return entry && typeof entry.url === "string" ? entry.url : null;
}

/** For a "tamri-local://localhost/{temp id}" URL whose upload has replayed: the server URL; else null. */
export function replayedLocalUrl(url: string): string | null {
  if (!url.startsWith(LOCAL_FILE_URL_PREFIX)) return null;
  return replayedUploadUrl(url.slice(LOCAL_FILE_URL_PREFIX.length));
}

/** Remembers the page a pending upload was added to. */
export function rememberUploadPage(tempId: string, pageId: string): void {
  if (!tempId || !pageId) return;
  const entries = read(PAGES_KEY);
  entries[tempId] = { url: pageId, at: Date.now() };
  write(PAGES_KEY, entries);
}

/** The page a pending upload was added to, when known. */
export function uploadPageOf(tempId: string): string | null {
  const entry = read(PAGES_KEY)[tempId];
  return entry && typeof entry.url === "string" ? entry.url : null;
}

/**
 * A copy of a page body (the editor's JSON) in which every image and attachment URL of a replayed
 * pending upload is replaced by its server URL; the same object when nothing needed replacing.
 */
export function rewriteReplayedUploadUrls<T>(content: T): T {
  const visit = (node: unknown): unknown => {
    if (Array.isArray(node)) {
      let changed = false;
      const next = node.map((child) => {
        const value = visit(child);
        if (value !== child) changed = true;
        return value;
      });
      return changed ? next : node;
    }
    if (!node || typeof node !== "object") return node;
    const record = node as Record<string, unknown>;
    let out: Record<string, unknown> = record;
    const attrs = record.attrs;
    if (attrs && typeof attrs === "object" && !Array.isArray(attrs)) {
      const values = attrs as Record<string, unknown>;
      for (const key of ["src", "url"]) {
        const value = values[key];
        const replaced = typeof value === "string" ? replayedLocalUrl(value) : null;
        if (replaced) {
          if (out === record) out = { ...record, attrs: { ...values } };
          (out.attrs as Record<string, unknown>)[key] = replaced;
        }
      }
    }
    if (Array.isArray(record.content)) {
      const content = visit(record.content);
      if (content !== record.content) {
        if (out === record) out = { ...record };
        out.content = content;
      }
    }
    return out;
  };
  return visit(content) as T;
}
