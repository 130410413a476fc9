// The native commands the front end calls: each one's name, the arguments it takes and what it answers.
// This is the only place their names are written; callers name a command through `commands`
// (`commands.getCachedPage`), and the typed invokers read its arguments and its answer from here. At run
// time a command is its name, so a call crosses the bridge exactly as a bare name would. A test holds the
// names and argument keys against the native command tables and the plugins.
import type {
  DatabaseRecord,
  FavoriteRecord,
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
} from "../lib/api/types";
import type {
  CachedFileUrl,
  OAuthLoopbackResult,
  PrefetchCandidate,
  ReplayOutcome,
  SyncQueueEntry,
  UpdatePhase,
} from "./records";

/** A JSON value the native side reads with its own record reader. */
interface Value<T> {
  readonly kind: "value";
  readonly type?: T;
}
const value = <T = unknown>(): Value<T> => ({ kind: "value" });

/** How one argument is written: its JSON kind ("?" when it may be left out) or a record. */
export type ArgumentKind = "string" | "string?" | "number" | "number?" | "boolean" | Value<unknown>;
type Spec = Record<string, ArgumentKind>;

type TypeOf<K> = K extends "string" | "string?"
  ? string
  : K extends "number" | "number?"
    ? number
    : K extends "boolean"
      ? boolean
      : K extends Value<infer T>
        ? T
        : never;
type Optional<S extends Spec> = { [K in keyof S]: S[K] extends "string?" | "number?" ? K : never }[keyof S];
type ArgsOf<S extends Spec> = { [K in Exclude<keyof S, Optional<S>>]: TypeOf<S[K]> } & {
  [K in Optional<S>]?: TypeOf<S[K]> | null;
};

declare const argsBrand: unique symbol;
declare const answerBrand: unique symbol;
/** A command: its name at run time, its arguments and its answer in the type. */
export type Command<Args, Answer> = string & { readonly [argsBrand]?: Args; readonly [answerBrand]?: Answer };
export type AnyCommand = Command<unknown, unknown>;
export type CommandArgs<C> = C extends Command<infer A, unknown> ? A : never;
export type CommandAnswer<C> = C extends Command<Record<string, unknown>, infer R> ? R : never;

/** One entry of the table: the command's name and how each argument is written. */
export interface CommandEntry {
  readonly name: string;
  readonly args: Spec;
}

function command<Answer = unknown>() {
  return <const S extends Spec = Record<never, never>>(name: string, args?: S) =>
    ({ name, args: args ?? {} }) as CommandEntry & { readonly __answer?: Answer; readonly __spec?: S };
}

/** Commands of the framework's plugins, written "plugin:<module>|<command>". */
const plugin = (module: string, name: string) => `plugin:${module}|${name}`;

const table = {
  // Page cache
  getCachedPage: command<PageRecord>()("get_cached_page", { page_id: "string" }),
  getCachedPages: command<PageRecord[]>()("get_cached_pages", { workspace_id: "string" }),
  getCachedPageSummaries: command<PageSummaryRecord[]>()("get_cached_page_summaries", { workspace_id: "string" }),
  searchCachedPages: command<PageSearchHit[]>()("search_cached_pages", { workspace_id: "string", query: "string" }),
  /** Answers the ids of the pages the cache let go to make room. */
  cachePage: command<string[] | null>()("cache_page", { page: value() }),
  cachePages: command<string[] | null>()("cache_pages", { workspace_id: "string", pages: value() }),
  cachePageMeta: command()("cache_page_meta", { workspace_id: "string", summaries: value() }),
  getPageCacheHeadroom: command<number>()("get_page_cache_headroom"),
  markPageViewed: command()("mark_page_viewed", { page_id: "string" }),
  getPrefetchCandidates: command<PrefetchCandidate[] | null>()("get_prefetch_candidates", { workspace_id: "string" }),
  recordPrefetchFailure: command()("record_prefetch_failure", { page_id: "string", error: "string" }),
  recordYjsStateBytes: command()("record_yjs_state_bytes", { page_id: "string", bytes: "number" }),
  recordDbBytes: command()("record_db_bytes", { page_id: "string", bytes: "number" }),
  createPageLocally: command<PageRecord>()("create_page_locally", {
    page_id: "string",
    workspace_id: "string",
    title: "string",
    icon: "string",
    parent_id: "string?",
    created_by: "string",
  }),
  updatePageLocally: command<PageRecord>()("update_page_locally", { page_id: "string", params: value<PagePatch>() }),
  deletePageLocally: command()("delete_page_locally", { page_id: "string" }),
  // Workspaces, the user and favorites
  cacheWorkspaces: command()("cache_workspaces", { workspaces: value<WorkspaceRecord[]>() }),
  cacheWorkspace: command()("cache_workspace", { workspace: value<WorkspaceRecord>() }),
  getCachedWorkspace: command<WorkspaceRecord>()("get_cached_workspace", { workspace_id: "string" }),
  getCachedWorkspaces: command<WorkspaceRecord[]>()("get_cached_workspaces"),
  cacheUser: command()("cache_user", { user: value<UserRecord>() }),
  getCachedUser: command<UserRecord>()("get_cached_user"),
  cacheFavorites: command()("cache_favorites", { favorites: value<FavoriteRecord[]>() }),
  getCachedFavorites: command<FavoriteRecord[]>()("get_cached_favorites"),
  addFavoriteLocally: command<FavoriteRecord>()("add_favorite_locally", { favorite: value<FavoriteRecord>() }),
  removeFavoriteLocally: command()("remove_favorite_locally", { page_id: "string" }),
  // Databases
  cacheDatabase: command()("cache_database", { database: value<DatabaseRecord>() }),
  getCachedDatabase: command<DatabaseRecord>()("get_cached_database", { database_id: "string" }),
  getCachedDatabaseByPage: command<DatabaseRecord>()("get_cached_database_by_page", { page_id: "string" }),
  getCachedDatabases: command<DatabaseRecord[]>()("get_cached_databases", { workspace_id: "string" }),
  cacheDatabaseRows: command()("cache_database_rows", { database_id: "string", rows: value<RowRecord[]>() }),
  cacheDatabaseRow: command()("cache_database_row", { database_id: "string", row: value() }),
  getCachedDatabaseRows: command<RowRecord[]>()("get_cached_database_rows", { database_id: "string" }),
  createDatabaseLocally: command<DatabaseRecord>()("create_database_locally", {
    database_id: "string",
    page_id: "string",
    workspace_id: "string",
    title: "string",
    parent_id: "string?",
    name_property_id: "string",
    default_view_id: "string",
    created_by: "string",
  }),
  createRowLocally: command<RowRecord>()("create_row_locally", {
    row_id: "string",
    database_id: "string",
    cells: value(),
    created_by: "string",
  }),
  updateRowLocally: command<RowRecord>()("update_row_locally", {
    database_id: "string",
    row_id: "string",
    cells: value(),
    position: "number?",
  }),
  deleteRowLocally: command()("delete_row_locally", { database_id: "string", row_id: "string" }),
  createPropertyLocally: command<PropertyRecord>()("create_property_locally", {
    property_id: "string",
    database_id: "string",
    name: "string",
    property_type: "string",
    config: value(),
  }),
  updatePropertyLocally: command<PropertyRecord>()("update_property_locally", {
    database_id: "string",
    property_id: "string",
    params: value<PropertyPatch>(),
  }),
  deletePropertyLocally: command()("delete_property_locally", { database_id: "string", property_id: "string" }),
  createViewLocally: command<ViewRecord>()("create_view_locally", {
    view_id: "string",
    database_id: "string",
    name: "string",
    view_type: "string",
    config: value(),
    created_by: "string",
  }),
  updateViewLocally: command<ViewRecord>()("update_view_locally", {
    database_id: "string",
    view_id: "string",
    params: value<ViewPatch>(),
  }),
  deleteViewLocally: command()("delete_view_locally", { database_id: "string", view_id: "string" }),
  // Sync queue
  getSyncQueueCount: command<number>()("get_sync_queue_count"),
  getSyncQueueEntries: command<SyncQueueEntry[]>()("get_sync_queue_entries"),
  getFailedSyncEntries: command<SyncQueueEntry[]>()("get_failed_sync_entries"),
  getUnsentSyncEntries: command<SyncQueueEntry[]>()("get_unsent_sync_entries"),
  deleteSyncQueueEntry: command()("delete_sync_queue_entry", { entry_id: "number" }),
  markSyncEntryFailed: command()("mark_sync_entry_failed", { entry_id: "number", error: "string", kind: "string" }),
  retrySyncEntry: command()("retry_sync_entry", { entry_id: "number", force: "boolean" }),
  discardSyncEntry: command()("discard_sync_entry", { entry_id: "number" }),
  clearDirtyFlag: command()("clear_dirty_flag", { entity_type: "string", entity_id: "string" }),
  enqueueSyncEntry: command()("enqueue_sync_entry", {
    operation: "string",
    entity_type: "string",
    entity_id: "string",
    payload: "string",
  }),
  reportReplayOutcome: command()("report_replay_outcome", { outcome: value<ReplayOutcome>() }),
  // File cache
  cacheFileData: command()("cache_file_data", {
    file_id: "string",
    data_base64: "string",
    filename: "string",
    content_type: "string",
    server_url: "string",
    page_id: "string?",
  }),
  savePendingUpload: command()("save_pending_upload", {
    temp_id: "string",
    data_base64: "string",
    filename: "string",
    content_type: "string",
  }),
  readPendingUpload: command<string>()("read_pending_upload", { temp_id: "string" }),
  deletePendingUpload: command()("delete_pending_upload", { temp_id: "string" }),
  listCachedFileUrls: command<CachedFileUrl[]>()("list_cached_file_urls"),
  rewriteFileUrlsInPages: command()("rewrite_file_urls_in_pages", { old_url: "string", new_url: "string" }),
  // The app: local data, updates, connectivity, sign-in
  clearLocalCache: command()("clear_local_cache"),
  updateStatus: command<UpdatePhase | null>()("update_status"),
  setServerUrl: command()("set_server_url", { server_url: "string" }),
  checkServerReachable: command<boolean>()("check_server_reachable", { server_url: "string" }),
  oauthLoopbackRedirectUri: command<string>()("oauth_loopback_redirect_uri", { provider: "string" }),
  oauthLoopbackAuthorize: command<OAuthLoopbackResult>()("oauth_loopback_authorize", { auth_url: "string" }),
  // Plugins
  windowIsMaximized: command<boolean>()(plugin("window", "is_maximized"), { label: "string" }),
  windowStartDragging: command<void>()(plugin("window", "start_dragging"), { label: "string" }),
  windowToggleMaximize: command<void>()(plugin("window", "toggle_maximize"), { label: "string" }),
  windowMinimize: command<void>()(plugin("window", "minimize"), { label: "string" }),
  windowClose: command<void>()(plugin("window", "close"), { label: "string" }),
  eventListen: command<number>()(plugin("event", "listen"), { event: "string", target: value(), handler: "number" }),
  eventUnlisten: command<void>()(plugin("event", "unlisten"), { event: "string", eventId: "number" }),
  eventEmit: command<void>()(plugin("event", "emit"), { event: "string", payload: value() }),
  processRestart: command<void>()(plugin("process", "restart")),
  processExit: command<void>()(plugin("process", "exit"), { code: "number" }),
  dialogSave: command<string | null>()(plugin("dialog", "save"), {
    defaultPath: "string",
    dataBase64: "string",
    title: "string?",
  }),
  openerOpenUrl: command()(plugin("opener", "open_url"), { url: "string" }),
};

type Table = typeof table;
type AnswerOfEntry<E> = E extends { readonly __answer?: infer R } ? R : unknown;
type SpecOfEntry<E> = E extends { readonly __spec?: infer S extends Spec } ? S : Record<never, never>;

/** Every command the front end calls, by the name the code uses for it. */
export const commands = Object.fromEntries(Object.entries(table).map(([key, entry]) => [key, entry.name])) as {
  readonly [K in keyof Table]: Command<ArgsOf<SpecOfEntry<Table[K]>>, AnswerOfEntry<Table[K]>>;
};

/** The table itself: each command's name and argument kinds, for the check against the native side. */
export const commandTable: Readonly<Record<keyof Table, CommandEntry>> = table;
