// The map from server file URLs to their copies in the native file cache. While the program is offline,
// images and attachments of page bodies point at the local copy ("tamri-local://localhost/{id}"); online
// they keep their server URLs. The map is reloaded from the native cache's listing at start, on every
// change of connectivity, after a prefetch cached files and after an uploaded file was cached; views
// that show a file hear of every reload (a file cached while they were already showing it offline, or
// just before the program went offline, then shows from its copy).
import { isOnline } from "./connectivity";
import { LOCAL_FILE_PREFIX } from "../urls";
import { replayedUploadUrls } from "./replayedUploads";

export type { CachedFileUrl } from "../../native/records";
import type { CachedFileUrl } from "../../native/records";

let map = new Map<string, string>();
let source: (() => Promise<CachedFileUrl[]>) | null = null;
let inFlight: Promise<void> | null = null;
const listeners = new Set<() => void>();

/** Calls `listener` after each reload of the map; answers the unsubscribe function. */
export function onCachedFileMapChange(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

function sameMap(a: Map<string, string>, b: Map<string, string>): boolean {
  if (a.size !== b.size) return false;
  for (const [key, value] of a) if (b.get(key) !== value) return false;
  return true;
}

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
      const changed = !sameMap(map, next);
      map = next;
      if (changed)
        for (const listener of [...listeners]) {
          try {
            listener();
          } catch (error) {
            console.warn("[offlineFileUrl] a listener of the cached file map failed:", error);
          }
        }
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
  const resolved =
    (url.startsWith(LOCAL_FILE_PREFIX) && replayedUploadUrls()[url.slice(LOCAL_FILE_PREFIX.length)]) || url;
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
  listeners.clear();
}
