// The desktop build's API client: the server first, the native side second. Reads go to the server
// while online and their answers are handed to a native cache command in the background; offline, after
// a transport failure or behind a failing gateway (502-504) the native cache answers instead. Writes go
// to the server while online and become native local edits (recorded in the sync queue natively)
// when offline or after a transport failure.
import { API_BASE_URL } from "../../config";
import { ApiClient, type ApiClientOptions, type RowQueryOptions, type SignInAnswer } from "../api/client";
import type {
  DatabaseRecord,
  FavoriteRecord,
  FileRecord,
  PagePatch,
  PageRecord,
  PageSearchHit,
  PageSummaryRecord,
  PropertyPatch,
  PropertyRecord,
  RowRecord,
  UserRecord,
  ViewPatch,
  ViewRecord,
  WorkspaceRecord,
} from "../api/types";
import { loadTexts } from "../../i18n";
import { HttpError, NetworkError } from "../api/errors";
import { linkQuality } from "../linkQuality";
import { isOnline, markOffline, onConnectivityChange, startConnectivityMonitor } from "./connectivity";
import { loadInvoke, type Invoke } from "./invoke";
import {
  cleanupStaleCollabStores,
  cleanupStaleOfflineBodies,
  dropLocalYjs,
  dropUnsentPagesOf,
  forgetUnsentPagesOf,
  loadUnsentPages,
  unsentOwnerId,
  unsentPageCount,
} from "./localStores";
import {
  PREFETCH_FILE_MAX_BYTES,
  cacheUploadedFile,
  downloadFile,
  saveFileToDevice,
  replayUpload,
  saveOfflineUpload,
  type DownloadedFile,
  type OfflineUploadRecord,
} from "./files";
import { forgetServerCopy, rememberServerPage, rememberServerRow, serverCopyOf } from "./conflictCopies";
import { refreshCachedFileMap, setCachedFileMapSource } from "./offlineFileUrls";
import { createLocalOverlay, type LocalOverlay } from "./localChanges";
import { createPrefetchScheduler, type PrefetchPassResult, type PrefetchScheduler } from "./prefetch";
import type { ArgsParam, InvokeArgs } from "../../native/core";
import type { AnyCommand, CommandAnswer, CommandArgs } from "../../native/commands";
import { saveFileAs } from "../../native/dialog";
import { listen } from "../../native/event";
import { parseEntryPayload, replaySyncQueue, type EntryPayload, type ReplayDeps, type ReplayOutcome, type SyncQueueEntry } from "./syncReplay";
import { commands } from "../../native/commands";

const LOG = "[DesktopApiClient]";

const parseEntryPayloadOf = (entry: SyncQueueEntry) => parseEntryPayload(entry.payload);

export interface CachedRead<T> {
  method: string;
  online: () => Promise<T>;
  cache?: (answer: T) => void;
  /** Puts the user's unsent values over the server's answer (the cache keeps its dirty copies). */
  overlay?: (answer: T) => Promise<T>;
  fallback: () => Promise<T>;
  /** Ask the server even while the flag reads offline: it has just answered (a replay's conflict). */
  serverAnswered?: boolean;
}

export interface OfflineCapableWrite<T> {
  method: string;
  online: () => Promise<T>;
  cache?: (answer: T) => void;
  offline: () => Promise<T>;
}

/** A random version 4 UUID from the web view's cryptographic generator. */
export function newId(): string {
  return crypto.randomUUID();
}

export function isGatewayError(error: unknown): boolean {
  return error instanceof HttpError && (error.status === 502 || error.status === 503 || error.status === 504);
}

type Rec = Record<string, unknown>;

/** How long after the service acknowledged a page's body changes its record is read again: the service
 *  stores the body (renewing the record's updated_at) on its own schedule, within seconds. */
export const PAGE_RECORD_REFRESH_DELAY_MS = 12_000;

/** Operations whose discard also removes the local entity they created. */
const CREATING_OPERATIONS = new Set(["createPage", "createDatabase", "createRow", "createProperty", "createView", "addFavorite"]);

export class DesktopApiClient extends ApiClient {
  _replayInProgress = false;
  readonly prefetch: PrefetchScheduler;
  /** The replay of queued uploads (the file flow's): reads the pending file, uploads it and cleans up. */
  replayUpload: ReplayDeps["replayUpload"] = (deps, payload) => replayUpload(deps, payload);
  private readonly replayListeners = new Set<(outcome: ReplayOutcome) => void>();
  /** The replay pass under way, if any. */
  private currentPass: Promise<void> | null = null;
  private readonly recordRefreshes = new Map<string, ReturnType<typeof setTimeout>>();
  /** The user's unsent values over online answers (see localChanges.ts). */
  readonly local: LocalOverlay = createLocalOverlay((command, args) => this.invokeNamed(command, args ?? {}));

  constructor(options: ApiClientOptions = {}) {
    super(options);
    this._replayInProgress = false;
    startConnectivityMonitor(options.baseUrl ?? API_BASE_URL);
    this.setupReplayListener();
    void loadUnsentPages();
    void cleanupStaleCollabStores();
    void cleanupStaleOfflineBodies();
    this.prefetch = createPrefetchScheduler({
      request: (path, init) => this.request(path, init ?? {}),
      invoke: (command, args) => this.invokeNamed(command, args as Rec),
      isOnline,
      isReplayInProgress: () => this._replayInProgress,
      linkQuality,
      sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
      now: () => Date.now(),
      fetchFile: (url, signal) => this.downloadFile(url, signal, PREFETCH_FILE_MAX_BYTES),
      onPassEnd: (result, elapsedMs) => announcePrefetchPass(result, elapsedMs),
    });
    setCachedFileMapSource(() => this.invokeLocal(commands.listCachedFileUrls));
    void refreshCachedFileMap();
    onConnectivityChange(() => void refreshCachedFileMap());
    onConnectivityChange((online) => {
      if (online) this.prefetch.notifyOnline();
      else this.prefetch.notifyOffline();
    });
  }

  // ---- sync replay ----

  /** Runs a replay pass on every "sync-replay-request" for the life of the page. */
  setupReplayListener(): void {
    listen("sync-replay-request", () => {
      this.runReplay().catch((error) => console.error(`${LOG} sync replay failed:`, error));
    }).catch(() => {
      // without the event interface no pass ever runs
    });
  }

  async runReplay(): Promise<void> {
    if (this._replayInProgress) return;
    return this.runPass();
  }

  /**
   * Sends the queued uploads of the given temporary ids now, as a pass of those entries alone (after the
   * pass under way, if any): a page document that shows them is about to be exchanged with the
   * collaboration service, which must get their server addresses, not the local ones. Resolves when the
   * pass has ended, whatever became of the uploads.
   */
  async replayUploadsNow(tempIds: Iterable<string>): Promise<void> {
    const wanted = new Set(tempIds);
    if (wanted.size === 0) return;
    while (this.currentPass) await this.currentPass.catch(() => {});
    await this.runPass((entry) => entry.operation === "uploadFile" && wanted.has(entry.entity_id));
  }

  /** One pass over the pending entries (those `only` keeps, when given); one pass at a time. */
  private runPass(only?: (entry: SyncQueueEntry) => boolean): Promise<void> {
    this._replayInProgress = true;
    const pass = this.passBody(only).finally(() => {
      if (this.currentPass === pass) this.currentPass = null;
    });
    this.currentPass = pass;
    return pass;
  }

  private async passBody(only?: (entry: SyncQueueEntry) => boolean): Promise<void> {
    this.prefetch.notifyReplayStarted();
    const updated: SyncQueueEntry[] = [];
    try {
      const invoke = await loadInvoke();
      const outcome = await replaySyncQueue({
        only,
        request: (path, init) => this.request(path, init ?? {}),
        invoke: (command, args) => invoke(command, args ?? {}),
        ensureFreshToken: () => (this.isTokenExpired() ? this.tryRefresh() : Promise.resolve(true)),
        uploadFile: (workspaceId, file) => this.sendUpload(workspaceId, file),
        refreshEntityCache: (entry, payload) => this.refreshAfterConflict(entry, payload),
        onEntrySynced: (entry) => {
          if (entry.operation === "updatePage" || entry.operation === "updateRow") {
            updated.push(entry);
            // The local change was sent after all ("Overwrite server"): the server's old version is moot.
            forgetServerCopy(entry.entity_type, entry.entity_id);
          }
        },
        replayUpload: this.replayUpload,
      });
      for (const listener of [...this.replayListeners]) {
        try {
          listener(outcome);
        } catch (error) {
          console.warn(`${LOG} replay listener failed:`, error);
        }
      }
    } finally {
      if (updated.length > 0)
        await this.refreshAfterReplay(updated).catch((error) =>
          console.warn(`${LOG} could not read replayed changes back:`, error),
        );
      this._replayInProgress = false;
      this.prefetch.notifyReplayFinished();
    }
  }

  /**
   * The server renews an entity's timestamp with every change it stores, and a later local edit is sent
   * with the cached one as its base. So once updates of pages and rows have reached the server, their
   * server copies are read back into the cache; otherwise the next offline edit of the same page or row
   * would conflict with the user's own replayed change. Entities with changes still queued are left
   * alone: reading them now would show the server's older state until those changes are sent too.
   */
  private async refreshAfterReplay(updated: SyncQueueEntry[]): Promise<void> {
    if (!isOnline()) return;
    const [pending, failed] = await Promise.all([
      this.invokeLocal(commands.getSyncQueueEntries),
      this.invokeLocal(commands.getFailedSyncEntries),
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
      await this.readIntoCache(entry.entity_type, entry.entity_id, parseEntryPayloadOf(entry));
    }
  }

  /**
   * The collaboration service acknowledged changes of the page's body: read the page record again a
   * little later (it stores the body and renews the record's updated_at on its own schedule), so that the
   * cached copy, and with it the base version of a later offline change, is the server's latest.
   */
  refreshPageRecordLater(pageId: string, delayMs = PAGE_RECORD_REFRESH_DELAY_MS): void {
    clearTimeout(this.recordRefreshes.get(pageId));
    this.recordRefreshes.set(
      pageId,
      setTimeout(() => {
        this.recordRefreshes.delete(pageId);
        if (!isOnline()) return;
        this.readIntoCache("page", pageId, {}).catch((error) => {
          console.warn(`${LOG} could not read page ${pageId} again:`, error);
          if (error instanceof NetworkError) markOffline();
        });
      }, delayMs),
    );
  }

  /** The page record as the server has it now, also written to the cache; without the screens' side
   *  effects of `getPage` (no foreground page, no "viewed" mark). */
  async readServerPage(pageId: string): Promise<PageRecord> {
    const page = await super.getPage(pageId);
    this.cachePagesInBackground(commands.cachePage, { page });
    return page;
  }

  /** Calls `listener` with the outcome of every replay pass that ran to its end; returns the unsubscribe. */
  onReplayFinished(listener: (outcome: ReplayOutcome) => void): () => void {
    this.replayListeners.add(listener);
    return () => {
      this.replayListeners.delete(listener);
    };
  }

  /** Re-reads, in the background, what a conflicted entry touched, so the cache holds the server's copy. */
  refreshAfterConflict(entry: SyncQueueEntry, payload: Rec): void {
    const ignore = () => {};
    const databaseId = typeof payload.database_id === "string" ? payload.database_id : null;
    switch (entry.entity_type) {
      // The server has just answered the entry: its version is read even while the flag still reads
      // offline (the engine asks for a pass as soon as its own probe succeeds), and remembered.
      case "page":
        void this.readPage(entry.entity_id, (page) => rememberServerPage(page as unknown as Rec), true).catch(ignore);
        break;
      case "database":
        void this.getDatabase(entry.entity_id).catch(ignore);
        break;
      case "row":
        if (databaseId)
          void this.readRows(
            databaseId,
            undefined,
            (rows) => {
              const row = Array.isArray(rows) ? rows.find((r) => r.id === entry.entity_id) : undefined;
              if (row) rememberServerRow(databaseId, row as unknown as Rec);
            },
            true,
          ).catch(ignore);
        break;
      case "property":
      case "view":
        if (databaseId) void this.getDatabase(databaseId).catch(ignore);
        break;
      default:
        break;
    }
  }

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
      this.invokeLocal(commands.getSyncQueueEntries),
      this.invokeLocal(commands.getFailedSyncEntries),
    ]);
    const same = (e: SyncQueueEntry) => e.entity_type === entry.entity_type && e.entity_id === entry.entity_id;
    if ([...pending, ...failed].some(same)) return;
    await this.invokeLocal(commands.clearDirtyFlag, { entity_type: entry.entity_type, entity_id: entry.entity_id });
    if (isOnline()) {
      try {
        await this.readIntoCache(entry.entity_type, entry.entity_id, parseEntryPayloadOf(entry));
        forgetServerCopy(entry.entity_type, entry.entity_id);
        return;
      } catch (error) {
        console.warn(`${LOG} could not read the server's version of ${entry.entity_type} ${entry.entity_id}:`, error);
        if (error instanceof NetworkError) markOffline();
      }
    }
    await this.restoreRememberedServerCopy(entry.entity_type, entry.entity_id);
  }

  /** Writes the server's version read right after a conflict into the cache (the page keeps its cached
   *  body); nothing when none was read. */
  private async restoreRememberedServerCopy(entityType: string, entityId: string): Promise<void> {
    const copy = serverCopyOf(entityType, entityId);
    if (!copy) return;
    if (copy.entity_type === "page") {
      let cached: Rec = {};
      try {
        cached = ((await this.invokeLocal(commands.getCachedPage, { page_id: entityId })) as unknown as Rec | null) ?? {};
      } catch {
        cached = {};
      }
      const page = { ...copy.record, content: cached.content ?? null };
      const evicted = await this.invokeLocal(commands.cachePage, { page });
      if (Array.isArray(evicted)) for (const id of evicted) if (typeof id === "string") dropLocalYjs(id);
    } else {
      await this.invokeLocal(commands.cacheDatabaseRow, { database_id: copy.database_id, row: copy.record });
    }
    forgetServerCopy(entityType, entityId);
  }

  /** Reads an entity from the server and waits until the native cache holds it. */
  private async readIntoCache(entityType: string, entityId: string, payload: EntryPayload): Promise<void> {
    const databaseId = typeof payload.database_id === "string" ? payload.database_id : null;
    switch (entityType) {
      case "page": {
        const evicted = await this.invokeLocal(commands.cachePage, { page: await super.getPage(entityId) });
        if (Array.isArray(evicted)) for (const id of evicted) if (typeof id === "string") dropLocalYjs(id);
        return;
      }
      case "database":
        await this.invokeLocal(commands.cacheDatabase, { database: await super.getDatabase(entityId) });
        return;
      case "row":
        if (databaseId)
          await this.invokeLocal(commands.cacheDatabaseRows, { database_id: databaseId, rows: await super.listRows(databaseId) });
        return;
      case "property":
      case "view":
        if (databaseId) await this.invokeLocal(commands.cacheDatabase, { database: await super.getDatabase(databaseId) });
        return;
      case "favorite":
        await this.invokeLocal(commands.cacheFavorites, { favorites: await super.listFavorites() });
        return;
      default:
        return;
    }
  }

  // ---- files ----

  /** Downloads a file for the local cache; the access token goes only to the API's own origin. */
  downloadFile(
    url: string,
    signal: AbortSignal,
    maxBytes?: number,
    onProgress?: (received: number, total: number | null) => void,
  ): Promise<DownloadedFile> {
    return downloadFile(url, signal, { apiBaseUrl: this.baseUrl, getToken: () => this.getToken(), maxBytes, onProgress });
  }

  /**
   * Saves a server file where the user picks (the Files page's downloads): fetched with the user's token,
   * then written by the native save dialog. Answers the path, or null when the user cancelled.
   */
  saveFileToDevice(
    url: string,
    filename: string,
    options: { signal?: AbortSignal; onProgress?: (received: number, total: number | null) => void } = {},
  ): Promise<string | null> {
    return saveFileToDevice(
      url,
      filename,
      {
        fetchFile: (fileUrl, signal, onProgress) => this.downloadFile(fileUrl, signal, undefined, onProgress),
        save: (name, data) => saveFileAs(name, data),
      },
      options,
    );
  }

  /** Caches a file just uploaded online, with the bytes as the user picked them. */
  cacheUploadedFile(file: Blob, record: FileRecord): Promise<void> {
    return cacheUploadedFile((command, args) => this.invokeNamed(command, args), file, record);
  }

  /**
   * An upload to the server. A picture's compression shows an overlay with a files text, and an upload
   * may start on any screen (a replayed one too), so those texts are loaded first.
   */
  private async sendUpload(workspaceId: string, file: File | Blob): Promise<FileRecord> {
    await loadTexts(["files"]).catch(() => undefined);
    return ApiClient.prototype.uploadFile.call(this, workspaceId, file);
  }

  /**
   * Uploads a file to the server; offline (or after a transport failure) it is kept as a pending upload
   * that the replay sends later, and the answer's URL points at the local copy.
   */
  override uploadFile(workspaceId: string, file: File | Blob): Promise<FileRecord | OfflineUploadRecord> {
    return this.offlineCapableWrite<FileRecord | OfflineUploadRecord>({
      method: "uploadFile",
      online: () => this.sendUpload(workspaceId, file),
      cache: (record) => void this.cacheUploadedFile(file, record).catch(() => {}),
      offline: async () => {
        const invoke: Invoke = (command, args) => this.invokeNamed(command, args);
        return saveOfflineUpload(invoke, workspaceId, file, newId());
      },
    });
  }

  /** Calls a command of the typed map with its arguments. */
  invokeLocal<C extends AnyCommand>(command: C, ...args: ArgsParam<C>): Promise<CommandAnswer<C>> {
    return this.invokeNamed<CommandAnswer<C>>(command, (args[0] ?? {}) as InvokeArgs);
  }

  /** Calls a command whose name was taken from the typed map by a helper that hands it on. */
  private invokeNamed<T = unknown>(command: string, args: InvokeArgs = {}): Promise<T> {
    return loadInvoke().then((invoke) => invoke<T>(command, args));
  }

  cacheInBackground<C extends AnyCommand>(command: C, args: CommandArgs<C>): void {
    this.invokeNamed(command, args as Rec).catch((error) => console.warn(`${LOG} cache write failed (${command}):`, error));
  }

  cachePagesInBackground<C extends typeof commands.cachePage | typeof commands.cachePages>(command: C, args: CommandArgs<C>): void {
    this.invokeNamed<unknown>(command, args as Rec)
      .then((evicted) => {
        if (Array.isArray(evicted)) for (const id of evicted) if (typeof id === "string") dropLocalYjs(id);
      })
      .catch((error) => console.warn(`${LOG} cache write failed (${command}):`, error));
  }

  async getCachedUserId(): Promise<string> {
    try {
      const user = await this.invokeLocal(commands.getCachedUser);
      return typeof user?.id === "string" ? user.id : "";
    } catch {
      return "";
    }
  }

  async cachedRead<T>(read: CachedRead<T>): Promise<T> {
    if (isOnline() || read.serverAnswered) {
      try {
        const answer = await read.online();
        read.cache?.(answer);
        if (!read.overlay) return answer;
        try {
          return await read.overlay(answer);
        } catch (error) {
          console.warn(`${LOG} ${read.method}: could not show unsent local changes:`, error);
          return answer;
        }
      } catch (error) {
        console.error(`${LOG} ${read.method} online request failed:`, error);
        if (error instanceof NetworkError) markOffline();
        else if (!isGatewayError(error)) throw error;
      }
    }
    return read.fallback();
  }

  async offlineCapableWrite<T>(write: OfflineCapableWrite<T>): Promise<T> {
    if (isOnline()) {
      try {
        const answer = await write.online();
        write.cache?.(answer);
        return answer;
      } catch (error) {
        console.error(`${LOG} ${write.method} online write failed:`, error);
        if (!(error instanceof NetworkError)) throw error;
        markOffline();
      }
    }
    return write.offline();
  }

  /**
   * The changes made on this device that the server has not received: pending entries of the sync queue,
   * those that failed or conflicted, and the pages whose text the collaboration service has not received.
   * Signing out or clearing local data loses them.
   */
  async unsentChangeCount(): Promise<number> {
    const pending = await this.invokeLocal(commands.getSyncQueueCount);
    const stuck = await this.invokeLocal(commands.getFailedSyncEntries);
    await loadUnsentPages();
    return (Number(pending) || 0) + (Array.isArray(stuck) ? stuck.length : 0) + unsentPageCount();
  }

  /**
   * Empties the local cache (every cached record and the sync queue; stored files stay on disk), then
   * has the native side count the emptied queue again so the sync status shows it at once.
   */
  async clearLocalData(): Promise<void> {
    await this.invokeLocal(commands.clearLocalCache);
    this.invokeLocal(commands.reportReplayOutcome, { outcome: { synced: 0, failed: 0, conflicts: 0 } }).catch((error) =>
      console.warn(`${LOG} report_replay_outcome after clearing local data failed:`, error),
    );
  }

  /**
   * The user signed out knowing that unsent changes go with the session: like the queue, which goes with
   * the cache, the user's unsent page text is no longer offered for delivery (the stores themselves stay).
   */
  forgetUnsentPageText(): void {
    const userId = unsentOwnerId();
    if (userId) forgetUnsentPagesOf(userId);
  }

  /**
   * A sign-in decides what this device keeps. The device's data (cache, queue, pending uploads) belongs
   * to the user it was cached for: signing in again as that user, after the server ended the session,
   * keeps it all and sends the waiting changes at once; signing in as someone else first empties it,
   * so nobody sees or sends another person's work. A device with no cached user has nothing to decide.
   */
  protected override async afterSignIn(answer: SignInAnswer): Promise<void> {
    const userId = typeof answer?.user?.id === "string" ? answer.user.id : "";
    const deviceUserId = await this.getCachedUserId();
    if (deviceUserId === "" || userId === "") return;
    if (deviceUserId !== userId) {
      console.info(`${LOG} another user signed in: clearing this device's local data`);
      try {
        await this.clearLocalData();
      } catch (error) {
        // The sign-in must not go on over someone else's data.
        this.clearTokens();
        throw error;
      }
      // The page text the previous user had not sent goes too, with its stores and offline copies: the
      // new user would otherwise send it as theirs on opening the page.
      await dropUnsentPagesOf(deviceUserId);
      return;
    }
    if (answer.user) this.cacheInBackground(commands.cacheUser, { user: answer.user });
    setTimeout(() => {
      this.runReplay().catch((error) => console.error(`${LOG} sync replay failed:`, error));
    }, 0);
  }

  override async logout(): Promise<void> {
    await super.logout();
    this.invokeLocal(commands.clearLocalCache).catch((error) =>
      console.warn(`${LOG} failed to clear local cache on logout:`, error),
    );
  }

  // ---- cached reads ----

  override me() {
    return this.cachedRead<UserRecord>({
      method: "me",
      online: () => super.me(),
      cache: (user) => this.cacheInBackground(commands.cacheUser, { user }),
      fallback: () => this.invokeLocal(commands.getCachedUser),
    });
  }

  override listWorkspaces() {
    return this.cachedRead<WorkspaceRecord[]>({
      method: "listWorkspaces",
      online: () => super.listWorkspaces(),
      cache: (workspaces) => this.cacheInBackground(commands.cacheWorkspaces, { workspaces }),
      fallback: () => this.invokeLocal(commands.getCachedWorkspaces),
    });
  }

  override getWorkspace(workspaceId: string) {
    return this.cachedRead<WorkspaceRecord>({
      method: "getWorkspace",
      online: () => super.getWorkspace(workspaceId),
      cache: (workspace) => this.cacheInBackground(commands.cacheWorkspace, { workspace }),
      fallback: () => this.invokeLocal(commands.getCachedWorkspace, { workspace_id: workspaceId }),
    });
  }

  override listPages(workspaceId: string) {
    return this.cachedRead<PageRecord[]>({
      method: "listPages",
      online: () => super.listPages(workspaceId),
      cache: (pages) => this.cachePagesInBackground(commands.cachePages, { workspace_id: workspaceId, pages }),
      overlay: (pages) =>
        this.local.pageList(pages, workspaceId, () => this.invokeLocal(commands.getCachedPages, { workspace_id: workspaceId })),
      fallback: () => this.invokeLocal(commands.getCachedPages, { workspace_id: workspaceId }),
    });
  }

  override listPageSummaries(workspaceId: string) {
    return this.cachedRead<PageSummaryRecord[]>({
      method: "listPageSummaries",
      online: () => super.listPageSummaries(workspaceId),
      cache: (summaries) => {
        this.cacheInBackground(commands.cachePageMeta, { workspace_id: workspaceId, summaries });
        if (Array.isArray(summaries)) this.prefetch.notifyWorkspaceSummaries(workspaceId, summaries);
      },
      overlay: (summaries) =>
        this.local.pageList(summaries, workspaceId, () =>
          this.invokeLocal(commands.getCachedPageSummaries, { workspace_id: workspaceId }),
        ),
      fallback: () => this.invokeLocal(commands.getCachedPageSummaries, { workspace_id: workspaceId }),
    });
  }

  override getPage(pageId: string) {
    return this.readPage(pageId);
  }

  /** `getPage`; `onServerCopy` also gets the page when the answer came from the server. */
  private readPage(pageId: string, onServerCopy?: (page: PageRecord) => void, serverAnswered = false) {
    this.prefetch.notifyForegroundPage(pageId);
    this.invokeLocal(commands.markPageViewed, { page_id: pageId }).catch((error) =>
      console.warn(`${LOG} mark_page_viewed failed:`, error),
    );
    return this.cachedRead<PageRecord>({
      method: "getPage",
      online: () => super.getPage(pageId),
      cache: (page) => {
        this.cachePagesInBackground(commands.cachePage, { page });
        onServerCopy?.(page);
      },
      overlay: (page) => this.local.page(page),
      fallback: () => this.invokeLocal(commands.getCachedPage, { page_id: pageId }),
      serverAnswered,
    });
  }

  override searchPages(workspaceId: string, text: string) {
    return this.cachedRead<PageSearchHit[]>({
      method: "searchPages",
      online: () => super.searchPages(workspaceId, text),
      overlay: (hits) => this.local.searchHits(hits),
      fallback: () => this.invokeLocal(commands.searchCachedPages, { workspace_id: workspaceId, query: text }),
    });
  }

  override listFavorites() {
    return this.cachedRead<FavoriteRecord[]>({
      method: "listFavorites",
      online: () => super.listFavorites(),
      cache: (favorites) => this.cacheInBackground(commands.cacheFavorites, { favorites }),
      overlay: (favorites) => this.local.favorites(favorites),
      fallback: () => this.invokeLocal(commands.getCachedFavorites),
    });
  }

  override listDatabases(workspaceId: string) {
    return this.cachedRead<DatabaseRecord[]>({
      method: "listDatabases",
      online: () => super.listDatabases(workspaceId),
      cache: (databases) => {
        if (Array.isArray(databases))
          for (const database of databases) this.cacheInBackground(commands.cacheDatabase, { database });
      },
      overlay: (databases) => this.local.databases(databases),
      fallback: () => this.invokeLocal(commands.getCachedDatabases, { workspace_id: workspaceId }),
    });
  }

  override getDatabase(databaseId: string) {
    return this.cachedRead<DatabaseRecord>({
      method: "getDatabase",
      online: () => super.getDatabase(databaseId),
      cache: (database) => this.cacheInBackground(commands.cacheDatabase, { database }),
      overlay: (database) => this.local.database(database),
      fallback: () => this.invokeLocal(commands.getCachedDatabase, { database_id: databaseId }),
    });
  }

  override getDatabaseByPage(pageId: string) {
    return this.cachedRead<DatabaseRecord>({
      method: "getDatabaseByPage",
      online: () => super.getDatabaseByPage(pageId),
      cache: (database) => this.cacheInBackground(commands.cacheDatabase, { database }),
      overlay: (database) => this.local.database(database),
      fallback: () => this.invokeLocal(commands.getCachedDatabaseByPage, { page_id: pageId }),
    });
  }

  override listRows(databaseId: string, options?: RowQueryOptions) {
    return this.readRows(databaseId, options);
  }

  /** `listRows`; `onServerRows` also gets the rows when the answer came from the server. */
  private readRows(
    databaseId: string,
    options?: RowQueryOptions,
    onServerRows?: (rows: RowRecord[]) => void,
    serverAnswered = false,
  ) {
    return this.cachedRead<RowRecord[]>({
      method: "listRows",
      online: () => super.listRows(databaseId, options),
      cache: (rows) => {
        this.cacheInBackground(commands.cacheDatabaseRows, { database_id: databaseId, rows });
        onServerRows?.(rows);
      },
      overlay: (rows) => this.local.rows(rows, databaseId, !options?.filters?.length),
      fallback: () => this.invokeLocal(commands.getCachedDatabaseRows, { database_id: databaseId }),
      serverAnswered,
    });
  }

  // ---- offline-capable writes ----

  override createPage(workspaceId: string, body: Rec) {
    return this.offlineCapableWrite<PageRecord>({
      method: "createPage",
      online: () => super.createPage(workspaceId, body),
      cache: (page) => this.cacheInBackground(commands.cachePage, { page }),
      offline: async () =>
        this.invokeLocal(commands.createPageLocally, {
          page_id: newId(),
          workspace_id: workspaceId,
          title: (body.title as string | undefined) ?? "",
          icon: (body.icon as string | undefined) ?? "",
          parent_id: (body.parent_id as string | undefined) ?? null,
          created_by: await this.getCachedUserId(),
        }),
    });
  }

  override updatePage(pageId: string, patch: PagePatch) {
    return this.offlineCapableWrite<PageRecord>({
      method: "updatePage",
      online: () => super.updatePage(pageId, patch),
      cache: (page) => this.cacheInBackground(commands.cachePage, { page }),
      offline: () => this.invokeLocal(commands.updatePageLocally, { page_id: pageId, params: patch }),
    });
  }

  override deletePage(pageId: string) {
    return this.offlineCapableWrite<void>({
      method: "deletePage",
      online: () => super.deletePage(pageId),
      cache: () => void this.invokeLocal(commands.deletePageLocally, { page_id: pageId }).catch(() => {}),
      offline: async () => {
        await this.invokeLocal(commands.deletePageLocally, { page_id: pageId });
        return undefined;
      },
    });
  }

  override addFavorite(pageId: string) {
    return this.offlineCapableWrite<FavoriteRecord>({
      method: "addFavorite",
      online: () => super.addFavorite(pageId),
      cache: () => void this.listFavorites().catch(() => {}),
      offline: async () => {
        const createdBy = await this.getCachedUserId();
        let page: Rec = {};
        try {
          page = ((await this.invokeLocal(commands.getCachedPage, { page_id: pageId })) as unknown as Rec | null) ?? {};
        } catch {
          page = {};
        }
        const favorite = {
          id: newId(),
          user_id: createdBy,
          page_id: pageId,
          position: 0,
          page_title: (page.title as string | undefined) ?? "",
          page_icon: (page.icon as string | undefined) ?? "",
          page_type: (page.page_type as string | undefined) ?? "document",
          page_workspace_id: (page.workspace_id as string | undefined) ?? "",
          created_at: "",
        };
        return this.invokeLocal(commands.addFavoriteLocally, { favorite });
      },
    });
  }

  override removeFavorite(pageId: string) {
    return this.offlineCapableWrite<void>({
      method: "removeFavorite",
      online: () => super.removeFavorite(pageId),
      cache: () => void this.listFavorites().catch(() => {}),
      offline: async () => {
        await this.invokeLocal(commands.removeFavoriteLocally, { page_id: pageId });
        return undefined;
      },
    });
  }

  override createDatabase(workspaceId: string, title?: string | null, parentId?: string | null) {
    return this.offlineCapableWrite<DatabaseRecord>({
      method: "createDatabase",
      online: () => super.createDatabase(workspaceId, title, parentId),
      cache: (database) => {
        this.cacheInBackground(commands.cacheDatabase, { database });
        void this.listPages(workspaceId).catch(() => {});
      },
      offline: async () => {
        const databaseId = newId();
        const pageId = newId();
        const namePropertyId = newId();
        const defaultViewId = newId();
        return this.invokeLocal(commands.createDatabaseLocally, {
          database_id: databaseId,
          page_id: pageId,
          workspace_id: workspaceId,
          title: title || "Untitled Database",
          parent_id: parentId || null,
          name_property_id: namePropertyId,
          default_view_id: defaultViewId,
          created_by: await this.getCachedUserId(),
        });
      },
    });
  }

  override createRow(databaseId: string, cells?: Rec | null) {
    return this.offlineCapableWrite<RowRecord>({
      method: "createRow",
      online: () => super.createRow(databaseId, cells),
      cache: (row) => this.cacheInBackground(commands.cacheDatabaseRow, { database_id: databaseId, row }),
      offline: async () =>
        this.invokeLocal(commands.createRowLocally, {
          row_id: newId(),
          database_id: databaseId,
          cells: cells ?? {},
          created_by: await this.getCachedUserId(),
        }),
    });
  }

  override updateRow(databaseId: string, rowId: string, cells: Rec, position?: number | null) {
    return this.offlineCapableWrite<RowRecord>({
      method: "updateRow",
      online: () => super.updateRow(databaseId, rowId, cells, position),
      cache: (row) => this.cacheInBackground(commands.cacheDatabaseRow, { database_id: databaseId, row }),
      offline: () =>
        this.invokeLocal(commands.updateRowLocally, {
          database_id: databaseId,
          row_id: rowId,
          cells,
          position: position ?? null,
        }),
    });
  }

  override deleteRow(databaseId: string, rowId: string) {
    return this.offlineCapableWrite<void>({
      method: "deleteRow",
      online: () => super.deleteRow(databaseId, rowId),
      offline: async () => {
        await this.invokeLocal(commands.deleteRowLocally, { database_id: databaseId, row_id: rowId });
        return undefined;
      },
    });
  }

  private refreshDatabase(databaseId: string) {
    void this.getDatabase(databaseId).catch(() => {});
  }

  override createProperty(databaseId: string, body: { name: string; type: string; config?: Rec }) {
    return this.offlineCapableWrite<PropertyRecord>({
      method: "createProperty",
      online: () => super.createProperty(databaseId, body),
      cache: () => this.refreshDatabase(databaseId),
      offline: () =>
        this.invokeLocal(commands.createPropertyLocally, {
          property_id: newId(),
          database_id: databaseId,
          name: body.name,
          property_type: body.type,
          config: body.config ?? {},
        }),
    });
  }

  override updateProperty(databaseId: string, propertyId: string, patch: PropertyPatch) {
    return this.offlineCapableWrite<PropertyRecord>({
      method: "updateProperty",
      online: () => super.updateProperty(databaseId, propertyId, patch),
      cache: () => this.refreshDatabase(databaseId),
      offline: () =>
        this.invokeLocal(commands.updatePropertyLocally, {
          database_id: databaseId,
          property_id: propertyId,
          params: patch,
        }),
    });
  }

  override deleteProperty(databaseId: string, propertyId: string) {
    return this.offlineCapableWrite<void>({
      method: "deleteProperty",
      online: () => super.deleteProperty(databaseId, propertyId),
      cache: () => this.refreshDatabase(databaseId),
      offline: async () => {
        await this.invokeLocal(commands.deletePropertyLocally, { database_id: databaseId, property_id: propertyId });
        return undefined;
      },
    });
  }

  override createView(databaseId: string, body: { name: string; type: string; config?: Rec }) {
    return this.offlineCapableWrite<ViewRecord>({
      method: "createView",
      online: () => super.createView(databaseId, body),
      cache: () => this.refreshDatabase(databaseId),
      offline: async () =>
        this.invokeLocal(commands.createViewLocally, {
          view_id: newId(),
          database_id: databaseId,
          name: body.name,
          view_type: body.type,
          config: body.config ?? {},
          created_by: await this.getCachedUserId(),
        }),
    });
  }

  override updateView(databaseId: string, viewId: string, patch: ViewPatch) {
    return this.offlineCapableWrite<ViewRecord>({
      method: "updateView",
      online: () => super.updateView(databaseId, viewId, patch),
      cache: () => this.refreshDatabase(databaseId),
      offline: () =>
        this.invokeLocal(commands.updateViewLocally, { database_id: databaseId, view_id: viewId, params: patch }),
    });
  }

  override deleteView(databaseId: string, viewId: string) {
    return this.offlineCapableWrite<void>({
      method: "deleteView",
      online: () => super.deleteView(databaseId, viewId),
      cache: () => this.refreshDatabase(databaseId),
      offline: async () => {
        await this.invokeLocal(commands.deleteViewLocally, { database_id: databaseId, view_id: viewId });
        return undefined;
      },
    });
  }
}


/** Window event announcing the end of a prefetch pass ({result, elapsedMs}); nothing in the app needs it. */
export const PREFETCH_PASS_EVENT = "tamri-prefetch-pass";

function announcePrefetchPass(result: PrefetchPassResult, elapsedMs: number): void {
  if (typeof window !== "undefined")
    window.dispatchEvent(new CustomEvent(PREFETCH_PASS_EVENT, { detail: { result, elapsedMs } }));
}
