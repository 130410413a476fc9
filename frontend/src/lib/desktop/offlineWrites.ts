// The desktop client's writes: sent to the server while online (the answer cached in the background);
// offline, or after a transport failure, each becomes a native local edit, which the native side
// records in the sync queue for a later replay.
import type { ServerOperations } from "../api/client";
import type {
  DatabaseRecord,
  FavoriteRecord,
  FileRecord,
  PagePatch,
  PageRecord,
  PropertyPatch,
  PropertyRecord,
  RowRecord,
  ViewPatch,
  ViewRecord,
} from "../api/types";
import { NetworkError } from "../api/errors";
import type { CachedReads } from "./cachedReads";
import { isOnline, markOffline } from "./connectivity";
import { saveOfflineUpload, type OfflineUploadRecord } from "./files";
import { LOG, cacheInBackground, getCachedUserId, invokeLocal, invokeNamed, newId } from "./localCache";
import { commands } from "../../native/commands";

type Rec = Record<string, unknown>;

export interface OfflineCapableWrite<T> {
  method: string;
  online: () => Promise<T>;
  cache?: (answer: T) => void;
  offline: () => Promise<T>;
}

/** One write: to the server while online; its offline form when offline or after a transport failure. */
export async function offlineCapableWrite<T>(write: OfflineCapableWrite<T>): Promise<T> {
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

export interface OfflineWriteDeps {
  server: ServerOperations;
  /** The cached reads that refresh the cache after a write. */
  reads: Pick<CachedReads["reads"], "listFavorites" | "listPages" | "getDatabase">;
  /** An upload to the server (its texts loaded first). */
  sendUpload(workspaceId: string, file: File | Blob): Promise<FileRecord>;
  /** Caches a file just uploaded online. */
  cacheUploadedFile(file: Blob, record: FileRecord): Promise<void>;
}

/** The writes that work offline, by the names of the server's operations. */
export function createOfflineWrites({ server, reads, sendUpload, cacheUploadedFile }: OfflineWriteDeps) {
  const refreshDatabase = (databaseId: string) => void reads.getDatabase(databaseId).catch(() => {});

  return {
    createPage(workspaceId: string, body: Rec) {
      return offlineCapableWrite<PageRecord>({
        method: "createPage",
        online: () => server.createPage(workspaceId, body),
        cache: (page) => cacheInBackground(commands.cachePage, { page }),
        offline: async () =>
          invokeLocal(commands.createPageLocally, {
            page_id: newId(),
            workspace_id: workspaceId,
            title: (body.title as string | undefined) ?? "",
            icon: (body.icon as string | undefined) ?? "",
            parent_id: (body.parent_id as string | undefined) ?? null,
            created_by: await getCachedUserId(),
          }),
      });
    },

    updatePage(pageId: string, patch: PagePatch) {
      return offlineCapableWrite<PageRecord>({
        method: "updatePage",
        online: () => server.updatePage(pageId, patch),
        cache: (page) => cacheInBackground(commands.cachePage, { page }),
        offline: () => invokeLocal(commands.updatePageLocally, { page_id: pageId, params: patch }),
      });
    },

    deletePage(pageId: string) {
      return offlineCapableWrite<void>({
        method: "deletePage",
        online: () => server.deletePage(pageId),
        cache: () => void invokeLocal(commands.deletePageLocally, { page_id: pageId }).catch(() => {}),
        offline: async () => {
          await invokeLocal(commands.deletePageLocally, { page_id: pageId });
          return undefined;
        },
      });
    },

    addFavorite(pageId: string) {
      return offlineCapableWrite<FavoriteRecord>({
        method: "addFavorite",
        online: () => server.addFavorite(pageId),
        cache: () => void reads.listFavorites().catch(() => {}),
        offline: async () => {
          const createdBy = await getCachedUserId();
          let page: Rec = {};
          try {
            page = ((await invokeLocal(commands.getCachedPage, { page_id: pageId })) as unknown as Rec | null) ?? {};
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
          return invokeLocal(commands.addFavoriteLocally, { favorite });
        },
      });
    },

    removeFavorite(pageId: string) {
      return offlineCapableWrite<void>({
        method: "removeFavorite",
        online: () => server.removeFavorite(pageId),
        cache: () => void reads.listFavorites().catch(() => {}),
        offline: async () => {
          await invokeLocal(commands.removeFavoriteLocally, { page_id: pageId });
          return undefined;
        },
      });
    },

    createDatabase(workspaceId: string, title?: string | null, parentId?: string | null) {
      return offlineCapableWrite<DatabaseRecord>({
        method: "createDatabase",
        online: () => server.createDatabase(workspaceId, title, parentId),
        cache: (database) => {
          cacheInBackground(commands.cacheDatabase, { database });
          void reads.listPages(workspaceId).catch(() => {});
        },
        offline: async () => {
          const databaseId = newId();
          const pageId = newId();
          const namePropertyId = newId();
          const defaultViewId = newId();
          return invokeLocal(commands.createDatabaseLocally, {
            database_id: databaseId,
            page_id: pageId,
            workspace_id: workspaceId,
            title: title || "Untitled Database",
            parent_id: parentId || null,
            name_property_id: namePropertyId,
            default_view_id: defaultViewId,
            created_by: await getCachedUserId(),
          });
        },
      });
    },

    createRow(databaseId: string, cells?: Rec | null) {
      return offlineCapableWrite<RowRecord>({
        method: "createRow",
        online: () => server.createRow(databaseId, cells),
        cache: (row) => cacheInBackground(commands.cacheDatabaseRow, { database_id: databaseId, row }),
        offline: async () =>
          invokeLocal(commands.createRowLocally, {
            row_id: newId(),
            database_id: databaseId,
            cells: cells ?? {},
            created_by: await getCachedUserId(),
          }),
      });
    },

    updateRow(databaseId: string, rowId: string, cells: Rec, position?: number | null) {
      return offlineCapableWrite<RowRecord>({
        method: "updateRow",
        online: () => server.updateRow(databaseId, rowId, cells, position),
        cache: (row) => cacheInBackground(commands.cacheDatabaseRow, { database_id: databaseId, row }),
        offline: () =>
          invokeLocal(commands.updateRowLocally, {
            database_id: databaseId,
            row_id: rowId,
            cells,
            position: position ?? null,
          }),
      });
    },

    deleteRow(databaseId: string, rowId: string) {
      return offlineCapableWrite<void>({
        method: "deleteRow",
        online: () => server.deleteRow(databaseId, rowId),
        offline: async () => {
          await invokeLocal(commands.deleteRowLocally, { database_id: databaseId, row_id: rowId });
          return undefined;
        },
      });
    },

    createProperty(databaseId: string, body: { name: string; type: string; config?: Rec }) {
      return offlineCapableWrite<PropertyRecord>({
        method: "createProperty",
        online: () => server.createProperty(databaseId, body),
        cache: () => refreshDatabase(databaseId),
        offline: () =>
          invokeLocal(commands.createPropertyLocally, {
            property_id: newId(),
            database_id: databaseId,
            name: body.name,
            property_type: body.type,
            config: body.config ?? {},
          }),
      });
    },

    updateProperty(databaseId: string, propertyId: string, patch: PropertyPatch) {
      return offlineCapableWrite<PropertyRecord>({
        method: "updateProperty",
        online: () => server.updateProperty(databaseId, propertyId, patch),
        cache: () => refreshDatabase(databaseId),
        offline: () =>
          invokeLocal(commands.updatePropertyLocally, {
            database_id: databaseId,
            property_id: propertyId,
            params: patch,
          }),
      });
    },

    deleteProperty(databaseId: string, propertyId: string) {
      return offlineCapableWrite<void>({
        method: "deleteProperty",
        online: () => server.deleteProperty(databaseId, propertyId),
        cache: () => refreshDatabase(databaseId),
        offline: async () => {
          await invokeLocal(commands.deletePropertyLocally, { database_id: databaseId, property_id: propertyId });
          return undefined;
        },
      });
    },

    createView(databaseId: string, body: { name: string; type: string; config?: Rec }) {
      return offlineCapableWrite<ViewRecord>({
        method: "createView",
        online: () => server.createView(databaseId, body),
        cache: () => refreshDatabase(databaseId),
        offline: async () =>
          invokeLocal(commands.createViewLocally, {
            view_id: newId(),
            database_id: databaseId,
            name: body.name,
            view_type: body.type,
            config: body.config ?? {},
            created_by: await getCachedUserId(),
          }),
      });
    },

    updateView(databaseId: string, viewId: string, patch: ViewPatch) {
      return offlineCapableWrite<ViewRecord>({
        method: "updateView",
        online: () => server.updateView(databaseId, viewId, patch),
        cache: () => refreshDatabase(databaseId),
        offline: () =>
          invokeLocal(commands.updateViewLocally, { database_id: databaseId, view_id: viewId, params: patch }),
      });
    },

    deleteView(databaseId: string, viewId: string) {
      return offlineCapableWrite<void>({
        method: "deleteView",
        online: () => server.deleteView(databaseId, viewId),
        cache: () => refreshDatabase(databaseId),
        offline: async () => {
          await invokeLocal(commands.deleteViewLocally, { database_id: databaseId, view_id: viewId });
          return undefined;
        },
      });
    },

    /**
     * Uploads a file to the server; offline (or after a transport failure) it is kept as a pending upload
     * that the replay sends later, and the answer's URL points at the local copy.
     */
    uploadFile(workspaceId: string, file: File | Blob): Promise<FileRecord | OfflineUploadRecord> {
      return offlineCapableWrite<FileRecord | OfflineUploadRecord>({
        method: "uploadFile",
        online: () => sendUpload(workspaceId, file),
        cache: (record) => void cacheUploadedFile(file, record).catch(() => {}),
        offline: () => saveOfflineUpload((command, args) => invokeNamed(command, args), workspaceId, file, newId()),
      });
    },
  };
}

export type OfflineWrites = ReturnType<typeof createOfflineWrites>;
