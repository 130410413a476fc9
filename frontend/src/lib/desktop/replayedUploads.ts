// Where files uploaded offline ended up. An image or attachment added while offline points at its pending
// upload ("tamri-local://localhost/{temp id}"); once the upload has been replayed that address no longer
// resolves, but collaborative page documents still hold it. The upload replay remembers each temporary
// id with the server's URL here (for 30 days) and announces it; open editors rewrite the addresses in
// their documents, and editors opened later rewrite them on opening.

const STORAGE_KEY = "tm-replayed-uploads";
const RETENTION_MS = 2_592_000_000;

/** Window event announcing one replayed upload: detail {tempId, url}. */
export const UPLOAD_REPLAYED_EVENT = "tamri-upload-replayed";

interface Entry {
  url: string;
  at: number;
}

function read(): Record<string, Entry> {
  try {
    const parsed = JSON.parse(localStorage.getItem(STORAGE_KEY) ?? "{}") as unknown;
    return parsed && typeof parsed === "object" && !Array.isArray(parsed) ? (parsed as Record<string, Entry>) : {};
  } catch {
    return {};
  }
}

const isServerUrl = (url: unknown): url is string => {
  if (typeof url !== "string") return false;
  try {
    const protocol = new URL(url).protocol;
    return protocol === "http:" || protocol === "https:";
  } catch {
    return false;
  }
};

/** Records that the upload `tempId` now lives at the server's `url` and tells open editors. */
export function rememberReplayedUpload(tempId: string, url: string): void {
  if (!tempId || !isServerUrl(url)) return;
  const entries = read();
  entries[tempId] = { url, at: Date.now() };
  try {
    localStorage.setItem(STORAGE_KEY, JSON.stringify(entries));
  } catch {
    // the open editors still hear of it below
  }
  window.dispatchEvent(new CustomEvent(UPLOAD_REPLAYED_EVENT, { detail: { tempId, url } }));
}

/** Temporary id → server URL of the uploads replayed in the last 30 days (older entries are dropped). */
export function replayedUploadUrls(): Record<string, string> {
  const entries = read();
  const cutoff = Date.now() - RETENTION_MS;
  const out: Record<string, string> = {};
  let pruned = false;
  for (const [tempId, entry] of Object.entries(entries)) {
    if (!entry || typeof entry.at !== "number" || entry.at < cutoff || !isServerUrl(entry.url)) {
      delete entries[tempId];
      pruned = true;
      continue;
    }
    out[tempId] = entry.url;
  }
  if (pruned) {
    try {
      localStorage.setItem(STORAGE_KEY, JSON.stringify(entries));
    } catch {
      // ignored
    }
  }
  return out;
}
