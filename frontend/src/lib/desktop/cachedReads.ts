// The desktop client's reads: the server first while online, its answer written to the native cache in
// the background and overlaid with the user's unsent changes; offline, after a transport failure or
// behind a failing gateway (502-504) the cache answers instead.
import type { RowQueryOptions, ServerOperations } from "../api/client";
import type {
  DatabaseRecord,
  FavoriteRecord,
  PageRecord,
  PageSearchHit,
  PageSummaryRecord,
  RowRecord,
  UserRecord,
  WorkspaceRecord,
} from "../api/types";
import { HttpError, NetworkError } from "../api/errors";
import { isOnline, markOffline } from "./connectivity";
import type { LocalOverlay } from "./localChanges";
import { LOG, cacheInBackground, cachePagesInBackground, invokeLocal } from "./localCache";
import type { PrefetchScheduler } from "./prefetch";
import { commands } from "../../native/commands";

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

export function isGatewayError(error: unknown): boolean {
  return error instanceof HttpError && (error.status === 502 || error.status === 503 || error.status === 504);
}

/** One read: the server's answer (cached, overlaid) while online, else the cache's. */
export async function cachedRead<T>(read: CachedRead<T>): Promise<T> {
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

export interface CachedReadDeps {
  /** The server's own operations. */
  server: ServerOperations;
  /** The user's unsent values over online answers. */
  local: LocalOverlay;
  prefetch: PrefetchScheduler;
}

/** The reads the cache can answer, by the names of the server's operations. */
export function createCachedReads({ server, local, prefetch }: CachedReadDeps) {
  /** `getPage`; `onServerCopy` also gets the page when the answer came from the server. */
  function readPage(pageId: string, onServerCopy?: (page: PageRecord) => void, serverAnswered = false) {
    prefetch.notifyForegroundPage(pageId);
    invokeLocal(commands.markPageViewed, { page_id: pageId }).catch((error) =>
      console.warn(`${LOG} mark_page_viewed failed:`, error),
    );
    return cachedRead<PageRecord>({
      method: "getPage",
      online: () => server.getPage(pageId),
      cache: (page) => {
        cachePagesInBackground(commands.cachePage, { page });
        onServerCopy?.(page);
      },
      overlay: (page) => local.page(page),
      fallback: () => invokeLocal(commands.getCachedPage, { page_id: pageId }),
      serverAnswered,
    });
  }

  /** `listRows`; `onServerRows` also gets the rows when the answer came from the server. */
  function readRows(
    databaseId: string,
    options?: RowQueryOptions,
    onServerRows?: (rows: RowRecord[]) => void,
    serverAnswered = false,
  ) {
    return cachedRead<RowRecord[]>({
      method: "listRows",
      online: () => server.listRows(databaseId, options),
      cache: (rows) => {
        cacheInBackground(commands.cacheDatabaseRows, { database_id: databaseId, rows });
        onServerRows?.(rows);
      },
      overlay: (rows) => local.rows(rows, databaseId, !options?.filters?.length),
      fallback: () => invokeLocal(commands.getCachedDatabaseRows, { database_id: databaseId }),
      serverAnswered,
    });
  }

  const reads = {
    me() {
      return cachedRead<UserRecord>({
        method: "me",
        online: () => server.me(),
        cache: (user) => cacheInBackground(commands.cacheUser, { user }),
        fallback: () => invokeLocal(commands.getCachedUser),
      });
    },

    listWorkspaces() {
      return cachedRead<WorkspaceRecord[]>({
        method: "listWorkspaces",
        online: () => server.listWorkspaces(),
        cache: (workspaces) => cacheInBackground(commands.cacheWorkspaces, { workspaces }),
        fallback: () => invokeLocal(commands.getCachedWorkspaces),
      });
    },

    getWorkspace(workspaceId: string) {
      return cachedRead<WorkspaceRecord>({
        method: "getWorkspace",
        online: () => server.getWorkspace(workspaceId),
        cache: (workspace) => cacheInBackground(commands.cacheWorkspace, { workspace }),
        fallback: () => invokeLocal(commands.getCachedWorkspace, { workspace_id: workspaceId }),
      });
    },

    listPages(workspaceId: string) {
      return cachedRead<PageRecord[]>({
        method: "listPages",
        online: () => server.listPages(workspaceId),
        cache: (pages) => cachePagesInBackground(commands.cachePages, { workspace_id: workspaceId, pages }),
        overlay: (pages) =>
          local.pageList(pages, workspaceId, () => invokeLocal(commands.getCachedPages, { workspace_id: workspaceId })),
        fallback: () => invokeLocal(commands.getCachedPages, { workspace_id: workspaceId }),
      });
    },

    listPageSummaries(workspaceId: string) {
      return cachedRead<PageSummaryRecord[]>({
        method: "listPageSummaries",
        online: () => server.listPageSummaries(workspaceId),
        cache: (summaries) => {
          cacheInBackground(commands.cachePageMeta, { workspace_id: workspaceId, summaries });
          if (Array.isArray(summaries)) prefetch.notifyWorkspaceSummaries(workspaceId, summaries);
        },
        overlay: (summaries) =>
          local.pageList(summaries, workspaceId, () =>
            invokeLocal(commands.getCachedPageSummaries, { workspace_id: workspaceId }),
          ),
        fallback: () => invokeLocal(commands.getCachedPageSummaries, { workspace_id: workspaceId }),
      });
    },

    getPage(pageId: string) {
      return readPage(pageId);
    },

    /** The page record as the server has it now, also written to the cache; without the screens' side
     *  effects of `getPage` (no foreground page, no "viewed" mark). */
    async readServerPage(pageId: string): Promise<PageRecord> {
      const page = await server.getPage(pageId);
      cachePagesInBackground(commands.cachePage, { page });
      return page;
    },

    searchPages(workspaceId: string, text: string) {
      return cachedRead<PageSearchHit[]>({
        method: "searchPages",
        online: () => server.searchPages(workspaceId, text),
        overlay: (hits) => local.searchHits(hits),
        fallback: () => invokeLocal(commands.searchCachedPages, { workspace_id: workspaceId, query: text }),
      });
    },

    listFavorites() {
      return cachedRead<FavoriteRecord[]>({
        method: "listFavorites",
        online: () => server.listFavorites(),
        cache: (favorites) => cacheInBackground(commands.cacheFavorites, { favorites }),
        overlay: (favorites) => local.favorites(favorites),
        fallback: () => invokeLocal(commands.getCachedFavorites),
      });
    },

    listDatabases(workspaceId: string) {
      return cachedRead<DatabaseRecord[]>({
        method: "listDatabases",
        online: () => server.listDatabases(workspaceId),
        cache: (databases) => {
          if (Array.isArray(databases))
            for (const database of databases) cacheInBackground(commands.cacheDatabase, { database });
        },
        overlay: (databases) => local.databases(databases),
        fallback: () => invokeLocal(commands.getCachedDatabases, { workspace_id: workspaceId }),
      });
    },

    getDatabase(databaseId: string) {
      return cachedRead<DatabaseRecord>({
        method: "getDatabase",
        online: () => server.getDatabase(databaseId),
        cache: (database) => cacheInBackground(commands.cacheDatabase, { database }),
        overlay: (database) => local.database(database),
        fallback: () => invokeLocal(commands.getCachedDatabase, { database_id: databaseId }),
      });
    },

    getDatabaseByPage(pageId: string) {
      return cachedRead<DatabaseRecord>({
        method: "getDatabaseByPage",
        online: () => server.getDatabaseByPage(pageId),
        cache: (database) => cacheInBackground(commands.cacheDatabase, { database }),
        overlay: (database) => local.database(database),
        fallback: () => invokeLocal(commands.getCachedDatabaseByPage, { page_id: pageId }),
      });
    },

    listRows(databaseId: string, options?: RowQueryOptions) {
      return readRows(databaseId, options);
    },
  };
  return { reads, readPage, readRows };
}

export type CachedReads = ReturnType<typeof createCachedReads>;
