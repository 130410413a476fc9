// Local stores of page documents in the web view's own storage: one collaborative store per page (an
// IndexedDB database kept by y-indexeddb) with an access stamp in local storage, and one IndexedDB store
// of offline copies of page bodies edited while the collaboration link was down. The native page cache
// holds no collaborative state; it only tells which pages it evicted, and their stores go with them.
// A third IndexedDB store lists the pages whose collaborative store holds updates the collaboration
// service has not acknowledged yet (text typed offline, or in the moment before the service answered):
// those are unsent changes like queued ones, so eviction and the 30-day clean-up leave their stores alone
// and a background pass delivers them.
// Nothing here ever fails towards the caller: storage errors are ignored or logged as warnings.
import type * as Y from "yjs";

export const LOCAL_STORE_RETENTION_MS = 2_592_000_000;
export const COLLAB_SYNC_FALLBACK_MS = 2_000;
/** How much longer a page without a local copy waits for its document once the service has answered
 *  (its socket is open) before it shows read-only: a busy service or machine is slow, not away. */
export const COLLAB_SLOW_SYNC_MS = 15_000;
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

/**
 * Deletes the page's collaborative store (not awaited) and its stamp, unless the store holds updates the
 * service has not acknowledged: those stay until they are delivered.
 */
export function dropLocalYjs(pageId: string): void {
  const drop = () => {
    if (unsent.has(pageId)) return;
    deleteDatabase(collabStoreName(pageId));
    clearLocalCollabStamp(pageId);
  };
  if (unsentLoaded) drop();
  else void loadUnsentPages().then(drop);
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

/** The 30-day clean-up of stamps and their stores, run once at start (once the unsent pages are known:
 *  their stores stay, however old). */
export function cleanupStaleCollabStores(): Promise<void> {
  return loadUnsentPages().then(removeStaleCollabStores);
}

function removeStaleCollabStores(): void {
  const now = Date.now();
  const stale: string[] = [];
  try {
    for (let i = 0; i < localStorage.length; i++) {
      const key = localStorage.key(i);
      if (!key || !key.startsWith(STAMP_PREFIX)) continue;
      const text = localStorage.getItem(key) ?? "0";
      // A stamp that is not a decimal number is never stale.
      if (!/^-?\d+$/.test(text.trim())) continue;
      if (unsent.has(key.slice(STAMP_PREFIX.length))) continue;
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
async function withOfflineBodies<T>(
  mode: IDBTransactionMode,
  body: (store: IDBObjectStore) => IDBRequest<T>,
): Promise<T> {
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

// ---- pages whose collaborative store holds unsent updates ----

const UNSENT_DB = "tamri-unsent-pages";
const UNSENT_STORE = "pages";
/** A page stays marked this long after the service acknowledged everything, so that a burst of typing
 *  online writes the mark once, not once per keystroke. */
export const UNSENT_CLEAR_DELAY_MS = 1_000;

/** A page whose local store holds updates the collaboration service has not acknowledged. */
export interface UnsentPage {
  pageId: string;
  /** The user who was signed in when the updates were made (only that user's session delivers them). */
  userId: string;
  /** When the first of them was made (milliseconds since the Unix epoch). */
  since: number;
}

const unsent = new Map<string, UnsentPage>();
/** Pages whose marks changed before the stored list was read: what was read does not override them. */
const touchedBeforeLoad = new Set<string>();
let unsentLoad: Promise<void> | null = null;
let unsentLoaded = false;
let unsentOwner = "";
/** Pages open in a session that is connected to the service: their updates are on their way. */
const livePages = new Set<string>();
/** Pages open in the editor (a count per page): their session delivers their updates itself. */
const openSessions = new Map<string, number>();
const unsentListeners = new Set<() => void>();
/** Writes of marks, one after the other so a clear never overtakes the mark it clears. */
let unsentWrites: Promise<unknown> = Promise.resolve();

function openUnsentPages(): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open(UNSENT_DB, 1);
    request.onupgradeneeded = () => {
      if (!request.result.objectStoreNames.contains(UNSENT_STORE))
        request.result.createObjectStore(UNSENT_STORE, { keyPath: "pageId" });
    };
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error ?? new Error("indexedDB open failed"));
    request.onblocked = () => reject(new Error("indexedDB open blocked"));
  });
}

/** One request on the list of unsent pages, in its own transaction, answered once it has committed. */
async function onUnsentPages<T>(mode: IDBTransactionMode, body: (store: IDBObjectStore) => IDBRequest<T>): Promise<T> {
  const db = await openUnsentPages();
  try {
    return await new Promise<T>((resolve, reject) => {
      const transaction = db.transaction(UNSENT_STORE, mode);
      const request = body(transaction.objectStore(UNSENT_STORE));
      transaction.oncomplete = () => resolve(request.result);
      transaction.onerror = () => reject(transaction.error ?? request.error ?? new Error("indexedDB request failed"));
      transaction.onabort = () => reject(transaction.error ?? new Error("indexedDB transaction aborted"));
    });
  } finally {
    db.close();
  }
}

function persistUnsent(write: () => Promise<unknown>): void {
  if (!hasIndexedDb()) return;
  unsentWrites = unsentWrites
    .then(write)
    .catch((error) => console.warn("[unsent-pages] could not record the unsent page", error));
}

function announceUnsent(): void {
  for (const listener of [...unsentListeners]) {
    try {
      listener();
    } catch (error) {
      console.warn("[unsent-pages] listener failed", error);
    }
  }
}

/** Reads the stored list once; later calls share that read. Never fails. */
export function loadUnsentPages(): Promise<void> {
  if (unsentLoad) return unsentLoad;
  unsentLoad = (async () => {
    if (!hasIndexedDb()) return;
    try {
      const records = await onUnsentPages("readonly", (s) => s.getAll() as IDBRequest<UnsentPage[]>);
      for (const record of records)
        if (record && typeof record.pageId === "string" && !touchedBeforeLoad.has(record.pageId))
          unsent.set(record.pageId, {
            pageId: record.pageId,
            userId: String(record.userId ?? ""),
            since: Number(record.since) || 0,
          });
    } catch (error) {
      console.warn("[unsent-pages] could not read the unsent pages", error);
    }
    touchedBeforeLoad.clear();
    unsentLoaded = true;
    announceUnsent();
  })();
  return unsentLoad;
}

/** The signed-in user (empty when nobody is): new marks are theirs, and only theirs are counted. */
export function setUnsentOwner(userId: string | null | undefined): void {
  const next = userId ?? "";
  if (next === unsentOwner) return;
  unsentOwner = next;
  announceUnsent();
}

export function unsentOwnerId(): string {
  return unsentOwner;
}

/** Notes that the page's store got an update the service has not acknowledged. Cheap when it is marked. */
export function markPageUnsent(pageId: string): void {
  if (!pageId || unsent.has(pageId)) return;
  const record: UnsentPage = { pageId, userId: unsentOwner, since: Date.now() };
  unsent.set(pageId, record);
  if (!unsentLoaded) touchedBeforeLoad.add(pageId);
  persistUnsent(() => onUnsentPages("readwrite", (s) => s.put(record)));
  announceUnsent();
}

/** Notes that the service acknowledged every update of the page's store. */
export function clearPageUnsent(pageId: string): void {
  if (!unsent.has(pageId)) return;
  unsent.delete(pageId);
  if (!unsentLoaded) touchedBeforeLoad.add(pageId);
  persistUnsent(() => onUnsentPages("readwrite", (s) => s.delete(pageId)));
  announceUnsent();
}

/** Whether the page's store holds unsent updates (of any user). */
export function hasUnsentUpdates(pageId: string): boolean {
  return unsent.has(pageId);
}

/** The signed-in user's unsent pages, oldest first. */
export function unsentPages(): UnsentPage[] {
  return [...unsent.values()].filter((p) => p.userId === unsentOwner).sort((a, b) => a.since - b.since);
}

/** How many of the signed-in user's pages hold unsent text (the sign-out warning counts them). */
export function unsentPageCount(): number {
  return unsentPages().length;
}

/** The same, without the pages open in a connected session (their text is on its way): the sync status. */
export function waitingUnsentPageCount(): number {
  return unsentPages().filter((p) => !livePages.has(p.pageId)).length;
}

/** An open page's session connected to the service (true) or lost it (false). */
export function setPageLive(pageId: string, live: boolean): void {
  if (live === livePages.has(pageId)) return;
  if (live) livePages.add(pageId);
  else livePages.delete(pageId);
  if (unsent.has(pageId)) announceUnsent();
}

/** A session of the page opened (true) or ended (false). */
export function setPageSession(pageId: string, open: boolean): void {
  const count = (openSessions.get(pageId) ?? 0) + (open ? 1 : -1);
  if (count > 0) openSessions.set(pageId, count);
  else openSessions.delete(pageId);
}

/** Whether the page is open in a session, which delivers its updates itself. */
export function pageHasSession(pageId: string): boolean {
  return openSessions.has(pageId);
}

/** Calls `listener` whenever the unsent pages or what counts of them may have changed; answers the
 *  unsubscribe. */
export function onUnsentPagesChange(listener: () => void): () => void {
  unsentListeners.add(listener);
  return () => {
    unsentListeners.delete(listener);
  };
}

/** Drops the marks of one user's pages (the user signed out accepting that unsent changes are lost). */
export function forgetUnsentPagesOf(userId: string): void {
  for (const page of [...unsent.values()]) if (page.userId === userId) clearPageUnsent(page.pageId);
}

/** Drops one user's unsent page text altogether: the marks, the pages' collaborative stores and stamps,
 *  and their offline copies (another user signs in on this device). */
export async function dropUnsentPagesOf(userId: string): Promise<void> {
  await loadUnsentPages();
  for (const page of [...unsent.values()]) {
    if (page.userId !== userId) continue;
    clearPageUnsent(page.pageId);
    deleteDatabase(collabStoreName(page.pageId));
    clearLocalCollabStamp(page.pageId);
    await clearOfflineBody(page.pageId);
  }
}

/** Resolves once every mark written so far is stored (tests). */
export function unsentPagesWritten(): Promise<void> {
  return unsentWrites.then(() => undefined);
}

/** Forgets the in-memory list, so the next load reads the stored one again (tests: a restart). */
export function resetUnsentPagesForTests(): void {
  unsent.clear();
  touchedBeforeLoad.clear();
  livePages.clear();
  openSessions.clear();
  unsentLoad = null;
  unsentLoaded = false;
  unsentOwner = "";
  unsentWrites = Promise.resolve();
}
