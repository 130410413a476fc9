// The user's own values over the server's copies. While a change of a page or a row waits in the sync
// queue (pending, failed or in conflict) the native cache keeps the user's copy of it (its dirty flag
// keeps server copies away), but an online read answers the server's older value: a screen would show
// the rename or the cell as lost. Every online read of pages, favorites, search hits, databases and rows
// therefore passes through one of the overlays below, which put back, field by field, what the unsent
// changes set, from the cached copy. Reads with nothing unsent cost one native listing and nothing else.
import type {
  DatabaseRecord,
  FavoriteRecord,
  PageRecord,
  PageSearchHit,
  PageSummaryRecord,
  RowRecord,
} from "../api/types";
import { parseEntryPayload, type SyncQueueEntry } from "./syncReplay";
import { commands } from "../../native/commands";

export type LocalInvoke = <T = unknown>(command: string, args?: Record<string, unknown>) => Promise<T>;

/** What the unsent changes of one page or row set: the fields (or cells) changed, or its creation or deletion. */
interface Change {
  created: boolean;
  deleted: boolean;
  fields: Set<string>;
}

interface RowChange extends Change {
  databaseId: string;
}

/** The unsent changes, per page id and per row id. */
export interface UnsentChanges {
  pages: Map<string, Change>;
  rows: Map<string, RowChange>;
  /** Page id → the favorite's id and whether it was added or removed here. */
  favorites: Map<string, { id: string; kind: "added" | "removed" }>;
}

/** Members of an entry's payload that are bookkeeping, not values the user set. */
const NOT_FIELDS = new Set(["base_updated_at", "workspace_id", "database_id", "page_id", "id"]);

function changeOf<C extends Change>(map: Map<string, C>, id: string, make: () => C): C {
  let change = map.get(id);
  if (!change) map.set(id, (change = make()));
  return change;
}

/** Reads the queue's unsent entries (in their order) into what each page and row has changed. */
export function unsentChangesOf(entries: SyncQueueEntry[]): UnsentChanges {
  const changes: UnsentChanges = { pages: new Map(), rows: new Map(), favorites: new Map() };
  const blank = () => ({ created: false, deleted: false, fields: new Set<string>() });
  for (const entry of entries) {
    const payload = parseEntryPayload(entry.payload);
    switch (entry.operation) {
      case "createPage":
        changeOf(changes.pages, entry.entity_id, blank).created = true;
        break;
      case "createDatabase":
        if (typeof payload.page_id === "string") changeOf(changes.pages, payload.page_id, blank).created = true;
        break;
      case "updatePage": {
        const change = changeOf(changes.pages, entry.entity_id, blank);
        for (const key of Object.keys(payload)) {
          if (key === "clear_parent") change.fields.add("parent_id");
          else if (!NOT_FIELDS.has(key)) change.fields.add(key);
        }
        break;
      }
      case "deletePage":
        changeOf(changes.pages, entry.entity_id, blank).deleted = true;
        break;
      case "createRow":
      case "updateRow":
      case "deleteRow": {
        if (typeof payload.database_id !== "string") break;
        const databaseId = payload.database_id;
        const change = changeOf(changes.rows, entry.entity_id, () => ({ ...blank(), databaseId }));
        if (entry.operation === "createRow") change.created = true;
        else if (entry.operation === "deleteRow") change.deleted = true;
        else {
          const cells = payload.cells;
          if (cells && typeof cells === "object") for (const key of Object.keys(cells)) change.fields.add(key);
          if ("position" in payload) change.fields.add("position");
        }
        break;
      }
      case "addFavorite":
      case "removeFavorite":
        if (typeof payload.page_id === "string")
          changes.favorites.set(payload.page_id, {
            id: entry.entity_id,
            kind: entry.operation === "addFavorite" ? "added" : "removed",
          });
        break;
      default:
        break;
    }
  }
  return changes;
}

const isEmpty = (changes: UnsentChanges) =>
  changes.pages.size === 0 && changes.rows.size === 0 && changes.favorites.size === 0;

/** Copies onto `server` the changed members of `local`; a created record is the local one whole. */
function overlayFields<T extends object>(server: T, local: object, change: Change): T {
  if (change.created) return { ...server, ...local };
  const out: Record<string, unknown> = { ...(server as Record<string, unknown>) };
  for (const field of change.fields) if (field in local) out[field] = (local as Record<string, unknown>)[field];
  return out as T;
}

function overlayRow(server: RowRecord, local: RowRecord, change: Change): RowRecord {
  if (change.created) return { ...server, ...local };
  const cells = { ...server.cells };
  let position = server.position;
  for (const field of change.fields) {
    if (field === "position") position = local.position;
    else if (field in local.cells) cells[field] = local.cells[field];
  }
  return { ...server, cells, position };
}

/**
 * Overlays for each kind of online answer. Each lists the unsent entries once (a native read that starts
 * no replay pass), then reads from the cache only what it needs. A cache read that fails leaves the
 * server's answer as it is: the overlay never turns a good answer into an error.
 */
export function createLocalOverlay(invoke: LocalInvoke) {
  const unsent = async (): Promise<UnsentChanges | null> => {
    const entries = await invoke<SyncQueueEntry[]>(commands.getUnsentSyncEntries);
    const changes = unsentChangesOf(Array.isArray(entries) ? entries : []);
    return isEmpty(changes) ? null : changes;
  };
  const cachedPage = (pageId: string) =>
    invoke<PageRecord>(commands.getCachedPage, { page_id: pageId }).catch(() => null);

  /** A workspace's pages or page summaries: changed ones overlaid, deleted ones left out, created ones added. */
  async function pageList<T extends PageSummaryRecord | PageRecord>(
    list: T[],
    workspaceId: string,
    localList: () => Promise<T[]>,
  ): Promise<T[]> {
    const changes = await unsent();
    if (!changes || changes.pages.size === 0 || !Array.isArray(list)) return list;
    const local = new Map((await localList().catch(() => [] as T[])).map((p) => [p.id, p]));
    const listed = new Set(list.map((p) => p.id));
    const out: T[] = [];
    for (const page of list) {
      const change = changes.pages.get(page.id);
      if (change?.deleted) continue;
      const mine = change ? local.get(page.id) : undefined;
      out.push(change && mine ? overlayFields(page, mine, change) : page);
    }
    for (const [id, change] of changes.pages) {
      const mine = local.get(id);
      if (change.created && !change.deleted && !listed.has(id) && mine && mine.workspace_id === workspaceId)
        out.push(mine);
    }
    return out;
  }

  async function page(server: PageRecord): Promise<PageRecord> {
    const change = (await unsent())?.pages.get(server.id);
    if (!change || change.deleted) return server;
    const mine = await cachedPage(server.id);
    return mine ? overlayFields(server, mine, change) : server;
  }

  async function searchHits(hits: PageSearchHit[]): Promise<PageSearchHit[]> {
    const changes = await unsent();
    if (!changes || changes.pages.size === 0 || !Array.isArray(hits)) return hits;
    const out: PageSearchHit[] = [];
    for (const hit of hits) {
      const change = changes.pages.get(hit.id);
      if (change?.deleted) continue;
      const mine = change ? await cachedPage(hit.id) : null;
      out.push(
        mine && change
          ? {
              ...hit,
              ...(change.created || change.fields.has("title") ? { title: mine.title } : {}),
              ...(change.created || change.fields.has("icon") ? { icon: mine.icon } : {}),
            }
          : hit,
      );
    }
    return out;
  }

  async function favorites(list: FavoriteRecord[]): Promise<FavoriteRecord[]> {
    const changes = await unsent();
    if (!changes || !Array.isArray(list)) return list;
    const out = list.filter((f) => changes.favorites.get(f.page_id)?.kind !== "removed");
    // A favorite added here is not in the server's list yet, and the cache takes the server's list whole:
    // it is shown from its queue entry and its page, after the server's favorites.
    let position = out.reduce((max, f) => Math.max(max, f.position), 0);
    for (const [pageId, { id, kind }] of changes.favorites) {
      if (kind !== "added" || out.some((f) => f.page_id === pageId)) continue;
      const page = await cachedPage(pageId);
      out.push({
        id,
        user_id: "",
        page_id: pageId,
        position: (position += 1),
        page_title: page?.title ?? "",
        page_icon: page?.icon ?? "",
        page_type: page?.page_type ?? "document",
        page_workspace_id: page?.workspace_id ?? "",
        created_at: "",
      });
    }
    const renamed: FavoriteRecord[] = [];
    for (const favorite of out) {
      const change = changes.pages.get(favorite.page_id);
      const mine = change && !change.deleted ? await cachedPage(favorite.page_id) : null;
      renamed.push(
        mine && change
          ? {
              ...favorite,
              page_title: change.created || change.fields.has("title") ? mine.title : favorite.page_title,
              page_icon: change.created || change.fields.has("icon") ? mine.icon : favorite.page_icon,
            }
          : favorite,
      );
    }
    return renamed;
  }

  /** A database's title follows its page's unsent rename. */
  async function database(server: DatabaseRecord): Promise<DatabaseRecord> {
    const change = (await unsent())?.pages.get(server.page_id);
    if (!change || change.deleted || !(change.created || change.fields.has("title"))) return server;
    const mine = await cachedPage(server.page_id);
    return mine ? { ...server, title: mine.title } : server;
  }

  async function databases(list: DatabaseRecord[]): Promise<DatabaseRecord[]> {
    if (!Array.isArray(list)) return list;
    const changes = await unsent();
    if (!changes || changes.pages.size === 0) return list;
    const out: DatabaseRecord[] = [];
    for (const db of list) {
      const change = changes.pages.get(db.page_id);
      const mine =
        change && !change.deleted && (change.created || change.fields.has("title"))
          ? await cachedPage(db.page_id)
          : null;
      out.push(mine ? { ...db, title: mine.title } : db);
    }
    return out;
  }

  /**
   * A database's rows: changed cells and positions overlaid, deleted rows left out, and (when the
   * server's answer is the whole table, not a filtered view) rows created here added.
   */
  async function rows(list: RowRecord[], databaseId: string, whole: boolean): Promise<RowRecord[]> {
    const changes = await unsent();
    if (!changes || !Array.isArray(list)) return list;
    const mine = [...changes.rows].filter(([, change]) => change.databaseId === databaseId);
    if (mine.length === 0) return list;
    const byId = new Map(mine);
    const local = new Map(
      (
        await invoke<RowRecord[]>(commands.getCachedDatabaseRows, { database_id: databaseId }).catch(
          () => [] as RowRecord[],
        )
      ).map((r) => [r.id, r]),
    );
    const out: RowRecord[] = [];
    for (const row of list) {
      const change = byId.get(row.id);
      if (change?.deleted) continue;
      const cached = change ? local.get(row.id) : undefined;
      out.push(change && cached ? overlayRow(row, cached, change) : row);
    }
    if (whole) {
      const listed = new Set(list.map((r) => r.id));
      for (const [id, change] of mine) {
        const cached = local.get(id);
        if (change.created && !change.deleted && !listed.has(id) && cached) out.push(cached);
      }
    }
    return out;
  }

  return { pageList, page, searchHits, favorites, database, databases, rows };
}

export type LocalOverlay = ReturnType<typeof createLocalOverlay>;
