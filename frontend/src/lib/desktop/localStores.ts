// Local stores of page documents in the web view's own storage: one collaborative store per page (an
// IndexedDB database kept by y-indexeddb) with an access stamp in local storage, and one IndexedDB store
// of offline copies of page bodies edited while the collaboration link was down. The native page cache
// holds no collaborative state; it only tells which pages it evicted, and their stores go with them.
// Nothing here ever fails towards the caller: storage errors are ignored or logged as warnings.
import type * as Y from "yjs";

export const LOCAL_STORE_RETENTION_MS = 2_592_000_000;
export const COLLAB_SYNC_FALLBACK_MS = 2_000;
export const OFFLINE_COPY_SAVE_DELAY_MS = 1_000;

const STAMP_PREFIX = "tamri-yjs-access-";
const STORE_PREFIX = "tamri-page-";
const UPDATES_STORE = "updates";
const OFFLINE_DB = "tamri-offline-bodies";
const OFFLINE_STORE = "bodies";

export interface OfflineBody {
  pageId: string;
  content: Record<string, unknown>;
  savedAt: number;
}

export const collabStoreName = (pageId: string) => STORE_PREFIX + pageId;

const hasIndexedDb = () => typeof indexedDB !== "undefined";

/** Requests the deletion of a database without waiting for it; errors are ignored. */
function deleteDatabase(name: string): void {
  if (!hasIndexedDb()) return;
  try {
    const request = indexedDB.deleteDatabase(name);
    request.onerror = () => {};
    request.onblocked = () => {};
  } catch {
    // best effort
  }
}

export function stampLocalCollabAccess(pageId: string): void {
  try {
    localStorage.setItem(STAMP_PREFIX + pageId, String(Date.now()));
  } catch {
    // ignored
  }
}

export function clearLocalCollabStamp(pageId: string): void {
  try {
    localStorage.removeItem(STAMP_PREFIX + pageId);
  } catch {
    // ignored
  }
}

export function hasLocalCollabState(pageId: string): boolean {
  try {
    return localStorage.getItem(STAMP_PREFIX + pageId) !== null;
  } catch {
    return false;
  }
}

/** Whether the page's stamp exists and its store holds at least one document update. */
export async function hasLocalCollabCopy(pageId: string): Promise<boolean> {
  if (!hasLocalCollabState(pageId) || !hasIndexedDb()) return false;
  const name = collabStoreName(pageId);
  try {
    if (typeof indexedDB.databases === "function") {
      const known = await indexedDB.databases();
      if (!known.some((d) => d.name === name)) return false;
    }
    const { db, created } = await new Promise<{ db: IDBDatabase; created: boolean }>((resolve, reject) => {
      let created = false;
      const request = indexedDB.open(name);
      request.onupgradeneeded = () => {
        created = true;
      };
      request.onsuccess = () => resolve({ db: request.result, created });
      request.onerror = () => reject(request.error ?? new Error("indexedDB open failed"));
      request.onblocked = () => reject(new Error("indexedDB open blocked"));
    });
    if (created) {
      // This look created an empty database: leave nothing behind.
      db.close();
      deleteDatabase(name);
      return false;
    }
    if (!db.objectStoreNames.contains(UPDATES_STORE)) {
      db.close();
      return false;
    }
    try {
      const count = await new Promise<number>((resolve, reject) => {
        const request = db.transaction(UPDATES_STORE, "readonly").objectStore(UPDATES_STORE).count();
        request.onsuccess = () => resolve(request.result);
        request.onerror = () => reject(request.error ?? new Error("indexedDB request failed"));
      });
      return count > 0;
    } finally {
      db.close();
    }
  } catch {
    return false;
  }
}

/** Deletes the page's collaborative store (not awaited) and its stamp. */
export function dropLocalYjs(pageId: string): void {
  deleteDatabase(collabStoreName(pageId));
  clearLocalCollabStamp(pageId);
}

export interface LocalDoc {
  doc: Y.Doc;
  /** Closes the store's database, then destroys the document. */
  close: () => Promise<void>;
}

/** A new document bound to the page's collaborative store, answered once the stored updates are loaded.
 *  The collaboration libraries load on first use, so the start-up chunk does not carry them. */
export async function openLocalDoc(pageId: string): Promise<LocalDoc> {
  const [{ Doc }, { IndexeddbPersistence }] = await Promise.all([import("yjs"), import("y-indexeddb")]);
  const doc = new Doc();
  const persistence = new IndexeddbPersistence(collabStoreName(pageId), doc);
  await persistence.whenSynced;
  return {
    doc,
    close: async () => {
      await persistence.destroy();
      doc.destroy();
    },
  };
}

/** The 30-day clean-up of stamps and their stores, run once at start. */
export function cleanupStaleCollabStores(): void {
  const now = Date.now();
  const stale: string[] = [];
  try {
    for (let i = 0; i < localStorage.length; i++) {
      const key = localStorage.key(i);
      if (!key || !key.startsWith(STAMP_PREFIX)) continue;
      const text = localStorage.getItem(key) ?? "0";
      // A stamp that is not a decimal number is never stale.
      if (!/^-?\d+$/.test(text.trim())) continue;
      if (now - Number(text) > LOCAL_STORE_RETENTION_MS) {
        stale.push(key);
        deleteDatabase(collabStoreName(key.slice(STAMP_PREFIX.length)));
      }
    }
  } catch {
    // storage unavailable: nothing to clean
  }
  let removed = 0;
  for (const key of stale) {
    try {
      localStorage.removeItem(key);
      removed += 1;
    } catch {
      // ignored
    }
  }
  if (removed > 0) console.info(`[yjs-persistence] cleaned up ${removed} stale IndexedDB entries`);
}

// ---- offline copies of page bodies ----

function openOfflineBodies(): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open(OFFLINE_DB, 1);
    request.onupgradeneeded = () => {
      if (!request.result.objectStoreNames.contains(OFFLINE_STORE))
        request.result.createObjectStore(OFFLINE_STORE, { keyPath: "pageId" });
    };
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error ?? new Error("indexedDB open failed"));
    request.onblocked = () => reject(new Error("indexedDB open blocked"));
  });
}

function run<T>(db: IDBDatabase, mode: IDBTransactionMode, body: (store: IDBObjectStore) => IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    const request = body(db.transaction(OFFLINE_STORE, mode).objectStore(OFFLINE_STORE));
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error ?? new Error("indexedDB request failed"));
  });
}

/** Opens the store of offline copies, runs one request in its own transaction and closes it again. */
async function withOfflineBodies<T>(mode: IDBTransactionMode, body: (store: IDBObjectStore) => IDBRequest<T>): Promise<T> {
  const db = await openOfflineBodies();
  try {
    return await run(db, mode, body);
  } finally {
    db.close();
  }
}

export async function saveOfflineBody(pageId: string, content: Record<string, unknown>): Promise<void> {
  if (!pageId) return;
  try {
    await withOfflineBodies("readwrite", (s) => s.put({ pageId, content, savedAt: Date.now() } satisfies OfflineBody));
  } catch (error) {
    console.warn("[offline-body] could not record the offline copy", error);
  }
}

export async function readOfflineBody(pageId: string): Promise<OfflineBody | null> {
  if (!pageId) return null;
  try {
    const record = await withOfflineBodies("readonly", (s) => s.get(pageId) as IDBRequest<OfflineBody | undefined>);
    return record ?? null;
  } catch (error) {
    console.warn("[offline-body] could not read the offline copy", error);
    return null;
  }
}

export async function clearOfflineBody(pageId: string): Promise<void> {
  if (!pageId) return;
  try {
    await withOfflineBodies("readwrite", (s) => s.delete(pageId));
  } catch (error) {
    console.warn("[offline-body] could not clear the offline copy", error);
  }
}

/** The 30-day clean-up of offline copies, run once at start. */
export async function cleanupStaleOfflineBodies(): Promise<void> {
  if (!hasIndexedDb()) return;
  let db: IDBDatabase | undefined;
  try {
    db = await openOfflineBodies();
    const records = (await run(db, "readonly", (s) => s.getAll())) as Array<Partial<OfflineBody>>;
    const cutoff = Date.now() - LOCAL_STORE_RETENTION_MS;
    let removed = 0;
    for (const record of records) {
      if ((record.savedAt ?? 0) < cutoff) {
        await run(db, "readwrite", (s) => s.delete(record.pageId as string));
        removed += 1;
      }
    }
    if (removed > 0) console.info(`[offline-body] cleaned up ${removed} stale offline copies`);
  } catch (error) {
    console.warn("[offline-body] cleanup failed", error);
  } finally {
    db?.close();
  }
}
