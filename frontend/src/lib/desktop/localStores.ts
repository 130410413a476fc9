import { IndexeddbPersistence } from "y-indexeddb";
import * as Y from "yjs";

// Local collaborative stores of pages (one IndexedDB database per page, kept by the editor) and their
// access stamps in local storage, plus the store of offline copies of page bodies. This module holds the
// operations the desktop client needs: dropping a page's store when the native cache evicts the page,
// and the 30-day clean-up at start.

export const LOCAL_STORE_RETENTION_MS = 2_592_000_000;
const STAMP_PREFIX = "tamri-yjs-access-";
const STORE_PREFIX = "tamri-page-";
const OFFLINE_DB = "tamri-offline-bodies";
const OFFLINE_STORE = "bodies";

function deleteDatabase(name: string): void {
  try {
    const request = indexedDB.deleteDatabase(name);
    request.onerror = () => {};
  } catch {
    // ignored: the deletion is best effort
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

export function dropLocalYjs(pageId: string): void {
  if (typeof indexedDB !== "undefined") deleteDatabase(STORE_PREFIX + pageId);
  clearLocalCollabStamp(pageId);
}

export function cleanupStaleCollabStores(): void {
  const now = Date.now();
  const stale: string[] = [];
  try {
    for (let i = 0; i < localStorage.length; i++) {
      const key = localStorage.key(i);
      if (!key || !key.startsWith(STAMP_PREFIX)) continue;
      const stamp = Number(localStorage.getItem(key) ?? "0");
      if (Number.isNaN(stamp)) continue;
      if (now - stamp > LOCAL_STORE_RETENTION_MS) {
        stale.push(key);
        if (typeof indexedDB !== "undefined") deleteDatabase(STORE_PREFIX + key.slice(STAMP_PREFIX.length));
      }
    }
  } catch {
    return;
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

export async function cleanupStaleOfflineBodies(): Promise<void> {
  if (typeof indexedDB === "undefined") return;
  let db: IDBDatabase | undefined;
  try {
    db = await openOfflineBodies();
    const records = (await run(db, "readonly", (s) => s.getAll())) as Array<{ pageId: string; savedAt?: number }>;
    const cutoff = Date.now() - LOCAL_STORE_RETENTION_MS;
    let removed = 0;
    for (const record of records) {
      if ((record.savedAt ?? 0) < cutoff) {
        await run(db, "readwrite", (s) => s.delete(record.pageId));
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

/** A page's collaborative document bound to its local store; `close` closes the store, then the document. */
export interface LocalDoc {
  doc: Y.Doc;
  close(): void;
}

/** Opens a page's local store on a new document; answers once the stored updates are loaded. */
export async function openLocalDoc(pageId: string): Promise<LocalDoc> {
  const doc = new Y.Doc();
  const persistence = new IndexeddbPersistence(STORE_PREFIX + pageId, doc);
  try {
    await persistence.whenSynced;
  } catch (error) {
    await persistence.destroy().catch(() => {});
    doc.destroy();
    throw error;
  }
  return {
    doc,
    close() {
      void persistence.destroy().finally(() => doc.destroy());
    },
  };
}
