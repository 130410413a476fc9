// The map from server file URLs to their copies in the native file cache. While the program is offline,
// images and attachments of page bodies point at the local copy ("tamri-local://localhost/{id}"); online
// they keep their server URLs. The map is reloaded from the native cache's listing at start, on every
// change of connectivity and after a prefetch cached files.
import { isOnline } from "./connectivity";
import { LOCAL_FILE_URL_PREFIX } from "./fileUrls";
import { replayedUploadUrls } from "./replayedUploads";

/** One row of the native cache's listing of cached server files. */
export interface CachedFileUrl {
  server_url: string;
  local_url: string;
}

let map = new Map<string, string>();
let source: (() => Promise<CachedFileUrl[]>) | null = null;
let inFlight: Promise<void> | null = null;

/** Sets where the map is loaded from (the desktop client: the native list_cached_file_urls). */
export function setCachedFileMapSource(load: (() => Promise<CachedFileUrl[]>) | null): void {
  source = load;
}

/** Reloads the whole map; never fails. Concurrent callers share one reload. */
export function refreshCachedFileMap(): Promise<void> {
  if (!source) return Promise.resolve();
  if (inFlight) return inFlight;
  const load = source;
  const pending = (async () => {
    try {
      const rows = await load();
      const next = new Map<string, string>();
      for (const row of Array.isArray(rows) ? rows : [])
        if (row && typeof row.server_url === "string" && typeof row.local_url === "string")
          next.set(row.server_url, row.local_url);
      map = next;
    } catch (error) {
      console.warn("[offlineFileUrl] could not refresh the cached file map:", error);
    }
  })().finally(() => {
    inFlight = null;
  });
  inFlight = pending;
  return pending;
}

/**
 * The URL a view should load for a file URL of a page body. A pending upload that has since reached the
 * server is shown from its server URL (its local pending copy is gone); offline, a server URL with a
 * cached copy is shown from that copy.
 */
export function resolveOfflineFileUrl(url: string): string {
  if (!url) return url;
  const resolved = (url.startsWith(LOCAL_FILE_URL_PREFIX) && replayedUploadUrls()[url.slice(LOCAL_FILE_URL_PREFIX.length)]) || url;
  if (isOnline()) return resolved;
  return map.get(resolved) ?? resolved;
}

/** Whether the native file cache holds a copy of this server URL (online or not). */
export function isCachedFileUrl(url: string): boolean {
  return map.has(url);
}

/** Forgets the map and its source (tests only). */
export function resetCachedFileMapForTests(): void {
  map = new Map();
  source = null;
  inFlight = null;
}
