// The desktop client's replay passes: one pass at a time over the sync queue (syncReplay.ts sends the
// entries), started by the native "sync-replay-request" event, after a sign-in that keeps the device's
// data, or for chosen uploads an editor needs first; afterwards the server's copies of what was sent, or
// of what conflicted, are read back into the cache.
import type { ServerOperations, Transport } from "../api/client";
import type { FileRecord, PageRecord } from "../api/types";
import { NetworkError } from "../api/errors";
import type { CachedReads } from "./cachedReads";
import { forgetServerCopy, rememberServerPage, rememberServerRow, serverCopyOf } from "./conflictCopies";
import { isOnline, markOffline } from "./connectivity";
import { loadInvoke } from "./invoke";
import { LOG, dropEvicted, invokeLocal } from "./localCache";
import type { PrefetchScheduler } from "./prefetch";
import {
  parseEntryPayload,
  replaySyncQueue,
  type EntryPayload,
  type ReplayDeps,
  type ReplayOutcome,
  type SyncQueueEntry,
} from "./syncReplay";
import { listen } from "../../native/event";
import { commands } from "../../native/commands";

type Rec = Record<string, unknown>;

/** How long after the service acknowledged a page's body changes its record is read again: the service
 *  stores the body (renewing the record's updated_at) on its own schedule, within seconds. */
export const PAGE_RECORD_REFRESH_DELAY_MS = 12_000;

/** Operations whose discard also removes the local entity they created. */
const CREATING_OPERATIONS = new Set([
  "createPage",
  "createDatabase",
  "createRow",
  "createProperty",
  "createView",
  "addFavorite",
]);

const parseEntryPayloadOf = (entry: SyncQueueEntry) => parseEntryPayload(entry.payload);

export interface ReplayRunnerDeps {
  transport: Transport;
  server: ServerOperations;
  reads: CachedReads;
  prefetch: PrefetchScheduler;
  /** The replay of queued uploads in force (the client's, which a test may replace). */
  replayUpload(): ReplayDeps["replayUpload"];
  /** An upload to the server (its texts loaded first). */
  sendUpload(workspaceId: string, file: File | Blob): Promise<FileRecord>;
}

/** The replay passes and what follows them. `state.inProgress` reads true while a pass runs. */
export function createReplayRunner({ transport, server, reads, prefetch, replayUpload, sendUpload }: ReplayRunnerDeps) {
  const state = { inProgress: false };
  const replayListeners = new Set<(outcome: ReplayOutcome) => void>();
  /** The replay pass under way, if any. */
  let currentPass: Promise<void> | null = null;
  const recordRefreshes = new Map<string, ReturnType<typeof setTimeout>>();

  /** One pass over the pending entries (those `only` keeps, when given); one pass at a time. */
  function runPass(only?: (entry: SyncQueueEntry) => boolean): Promise<void> {
    state.inProgress = true;
    const pass = passBody(only).finally(() => {
      if (currentPass === pass) currentPass = null;
    });
    currentPass = pass;
    return pass;
  }

  async function passBody(only?: (entry: SyncQueueEntry) => boolean): Promise<void> {
    prefetch.notifyReplayStarted();
    const updated: SyncQueueEntry[] = [];
    try {
      const invoke = await loadInvoke();
      const outcome = await replaySyncQueue({
        only,
        request: (path, init) => transport.request(path, init ?? {}),
        invoke: (command, args) => invoke(command, args ?? {}),
        ensureFreshToken: () => (transport.isTokenExpired() ? transport.tryRefresh() : Promise.resolve(true)),
        uploadFile: (workspaceId, file) => sendUpload(workspaceId, file),
        refreshEntityCache: (entry, payload) => refreshAfterConflict(entry, payload),
        onEntrySynced: (entry) => {
          if (entry.operation === "updatePage" || entry.operation === "updateRow") {
            updated.push(entry);
            // The local change was sent after all ("Overwrite server"): the server's old version is moot.
            forgetServerCopy(entry.entity_type, entry.entity_id);
          }
        },
        replayUpload: replayUpload(),
      });
      for (const listener of [...replayListeners]) {
        try {
          listener(outcome);
        } catch (error) {
          console.warn(`${LOG} replay listener failed:`, error);
        }
      }
    } finally {
      if (updated.length > 0)
        await refreshAfterReplay(updated).catch((error) =>
          console.warn(`${LOG} could not read replayed changes back:`, error),
        );
      state.inProgress = false;
      prefetch.notifyReplayFinished();
    }
  }

  /**
   * The server renews an entity's timestamp with every change it stores, and a later local edit is sent
   * with the cached one as its base. So once updates of pages and rows have reached the server, their
   * server copies are read back into the cache; otherwise the next offline edit of the same page or row
   * would conflict with the user's own replayed change. Entities with changes still queued are left
   * alone: reading them now would show the server's older state until those changes are sent too.
   */
  async function refreshAfterReplay(updated: SyncQueueEntry[]): Promise<void> {
    if (!isOnline()) return;
    const [pending, failed] = await Promise.all([
      invokeLocal(commands.getSyncQueueEntries),
      invokeLocal(commands.getFailedSyncEntries),
    ]);
    // Pages are read one by one; rows with their database, whose rows are replaced as one list.
    const scopeOf = (entry: SyncQueueEntry): string | null => {
      if (entry.entity_type === "page") return `page:${entry.entity_id}`;
      const databaseId = parseEntryPayloadOf(entry).database_id;
      return entry.entity_type === "row" && typeof databaseId === "string" ? `rows:${databaseId}` : null;
    };
    const queued = new Set([...pending, ...failed].map(scopeOf));
    const done = new Set<string>();
    for (const entry of updated) {
      const scope = scopeOf(entry);
      if (scope === null || queued.has(scope) || done.has(scope)) continue;
      done.add(scope);
      await readIntoCache(entry.entity_type, entry.entity_id, parseEntryPayloadOf(entry));
    }
  }

  /** Re-reads, in the background, what a conflicted entry touched, so the cache holds the server's copy. */
  function refreshAfterConflict(entry: SyncQueueEntry, payload: Rec): void {
    const ignore = () => {};
    const databaseId = typeof payload.database_id === "string" ? payload.database_id : null;
    switch (entry.entity_type) {
      // The server has just answered the entry: its version is read even while the flag still reads
      // offline (the engine asks for a pass as soon as its own probe succeeds), and remembered.
      case "page":
        void reads
          .readPage(entry.entity_id, (page: PageRecord) => rememberServerPage(page as unknown as Rec), true)
          .catch(ignore);
        break;
      case "database":
        void reads.reads.getDatabase(entry.entity_id).catch(ignore);
        break;
      case "row":
        if (databaseId)
          void reads
            .readRows(
              databaseId,
              undefined,
              (rows) => {
                const row = Array.isArray(rows) ? rows.find((r) => r.id === entry.entity_id) : undefined;
                if (row) rememberServerRow(databaseId, row as unknown as Rec);
              },
              true,
            )
            .catch(ignore);
        break;
      case "property":
      case "view":
        if (databaseId) void reads.reads.getDatabase(databaseId).catch(ignore);
        break;
      default:
        break;
    }
  }

  /** Writes the server's version read right after a conflict into the cache (the page keeps its cached
   *  body); nothing when none was read. */
  async function restoreRememberedServerCopy(entityType: string, entityId: string): Promise<void> {
    const copy = serverCopyOf(entityType, entityId);
    if (!copy) return;
    if (copy.entity_type === "page") {
      let cached: Rec = {};
      try {
        cached = ((await invokeLocal(commands.getCachedPage, { page_id: entityId })) as unknown as Rec | null) ?? {};
      } catch {
        cached = {};
      }
      const page = { ...copy.record, content: cached.content ?? null };
      dropEvicted(await invokeLocal(commands.cachePage, { page }));
    } else {
      await invokeLocal(commands.cacheDatabaseRow, { database_id: copy.database_id, row: copy.record });
    }
    forgetServerCopy(entityType, entityId);
  }

  /** Reads an entity from the server and waits until the native cache holds it. */
  async function readIntoCache(entityType: string, entityId: string, payload: EntryPayload): Promise<void> {
    const databaseId = typeof payload.database_id === "string" ? payload.database_id : null;
    switch (entityType) {
      case "page":
        dropEvicted(await invokeLocal(commands.cachePage, { page: await server.getPage(entityId) }));
        return;
      case "database":
        await invokeLocal(commands.cacheDatabase, { database: await server.getDatabase(entityId) });
        return;
      case "row":
        if (databaseId)
          await invokeLocal(commands.cacheDatabaseRows, {
            database_id: databaseId,
            rows: await server.listRows(databaseId),
          });
        return;
      case "property":
      case "view":
        if (databaseId) await invokeLocal(commands.cacheDatabase, { database: await server.getDatabase(databaseId) });
        return;
      case "favorite":
        await invokeLocal(commands.cacheFavorites, { favorites: await server.listFavorites() });
        return;
      default:
        return;
    }
  }

  const operations = {
    /** Runs a pass unless one runs already. */
    async runReplay(): Promise<void> {
      if (state.inProgress) return;
      return runPass();
    },

    /**
     * Sends the queued uploads of the given temporary ids now, as a pass of those entries alone (after the
     * pass under way, if any): a page document that shows them is about to be exchanged with the
     * collaboration service, which must get their server addresses, not the local ones. Resolves when the
     * pass has ended, whatever became of the uploads.
     */
    async replayUploadsNow(tempIds: Iterable<string>): Promise<void> {
      const wanted = new Set(tempIds);
      if (wanted.size === 0) return;
      while (currentPass) await currentPass.catch(() => {});
      await runPass((entry) => entry.operation === "uploadFile" && wanted.has(entry.entity_id));
    },

    /** Calls `listener` with the outcome of every replay pass that ran to its end; returns the unsubscribe. */
    onReplayFinished(listener: (outcome: ReplayOutcome) => void): () => void {
      replayListeners.add(listener);
      return () => {
        replayListeners.delete(listener);
      };
    },

    refreshAfterConflict,

    /**
     * The collaboration service acknowledged changes of the page's body: read the page record again a
     * little later (it stores the body and renews the record's updated_at on its own schedule), so that the
     * cached copy, and with it the base version of a later offline change, is the server's latest.
     */
    refreshPageRecordLater(pageId: string, delayMs = PAGE_RECORD_REFRESH_DELAY_MS): void {
      clearTimeout(recordRefreshes.get(pageId));
      recordRefreshes.set(
        pageId,
        setTimeout(() => {
          recordRefreshes.delete(pageId);
          if (!isOnline()) return;
          readIntoCache("page", pageId, {}).catch((error) => {
            console.warn(`${LOG} could not read page ${pageId} again:`, error);
            if (error instanceof NetworkError) markOffline();
          });
        }, delayMs),
      );
    },

    /**
     * After the user dropped a conflicted local change ("Keep server version"): once no other queued change
     * of the entity is left, its local copy is no longer a change of the user's, so its dirty flag goes and
     * the server's version is read into the cache (a dirty copy would keep the dropped value for good).
     * Creations are left alone: discarding one removes the local entity. Resolves when the cache holds
     * the server's copy: read from the server while online, else the version read right after the conflict
     * (so it shows offline too); without either, the next online read brings it.
     */
    async restoreServerVersion(entry: SyncQueueEntry): Promise<void> {
      if (CREATING_OPERATIONS.has(entry.operation)) return;
      const [pending, failed] = await Promise.all([
        invokeLocal(commands.getSyncQueueEntries),
        invokeLocal(commands.getFailedSyncEntries),
      ]);
      const same = (e: SyncQueueEntry) => e.entity_type === entry.entity_type && e.entity_id === entry.entity_id;
      if ([...pending, ...failed].some(same)) return;
      await invokeLocal(commands.clearDirtyFlag, { entity_type: entry.entity_type, entity_id: entry.entity_id });
      if (isOnline()) {
        try {
          await readIntoCache(entry.entity_type, entry.entity_id, parseEntryPayloadOf(entry));
          forgetServerCopy(entry.entity_type, entry.entity_id);
          return;
        } catch (error) {
          console.warn(`${LOG} could not read the server's version of ${entry.entity_type} ${entry.entity_id}:`, error);
          if (error instanceof NetworkError) markOffline();
        }
      }
      await restoreRememberedServerCopy(entry.entity_type, entry.entity_id);
    },
  };

  /** Runs a replay pass on every "sync-replay-request" for the life of the page. */
  function listenForRequests(): void {
    listen("sync-replay-request", () => {
      operations.runReplay().catch((error) => console.error(`${LOG} sync replay failed:`, error));
    }).catch(() => {
      // without the event interface no pass ever runs
    });
  }

  return { state, operations, listenForRequests };
}
