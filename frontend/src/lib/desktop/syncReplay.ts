// One replay pass of the native sync queue: each pending entry, in id order, becomes one request to
// the server; the entry is then deleted, or marked failed or conflicted, through the queue commands.
// The pass stops at a transport failure, a lasting authorisation failure or a server error, and always
// reports its totals (once it has listed the queue) so the native side can announce fresh counts.
import { HttpError, NetworkError } from "../api/errors";

export type { ReplayOutcome, SyncQueueEntry } from "../../native/records";
import type { ReplayOutcome, SyncQueueEntry } from "../../native/records";
import { commands } from "../../native/commands";

export type EntryPayload = Record<string, unknown>;

export interface ReplayDeps {
  request: (path: string, init?: { method?: string; body?: string }) => Promise<unknown>;
  invoke: <T = unknown>(command: string, args?: Record<string, unknown>) => Promise<T>;
  ensureFreshToken: () => Promise<boolean>;
  /** The server upload (not the offline-capable one), for the upload replay. */
  uploadFile?: (workspaceId: string, file: Blob) => Promise<unknown>;
  refreshEntityCache?: (entry: SyncQueueEntry, payload: EntryPayload) => void;
  /** Told of every entry whose change reached the server ("synced", its dirty flag cleared). */
  onEntrySynced?: (entry: SyncQueueEntry, payload: EntryPayload) => void;
  /** The replay of a queued upload, given by the file flow. While absent, upload entries wait in the queue
   *  untouched (pending, unmarked, uncounted) and the pass goes on with the entries after them. */
  replayUpload?: (deps: ReplayDeps, payload: EntryPayload) => Promise<"synced">;
  /** When given, the pass sends only the listed entries it keeps (the others wait, untouched). */
  only?: (entry: SyncQueueEntry) => boolean;
}

export type ReplayErrorClass = "network" | "auth" | "gone" | "conflict" | "transient" | "permanent";

/** An upload entry met while no upload replay is given: it stays in the queue as it is. */
class UploadReplayUnavailable extends Error {}

const DELETE_OPERATIONS = new Set(["deletePage", "deleteRow", "deleteProperty", "deleteView", "removeFavorite"]);
const UPDATE_OPERATIONS = new Set(["updatePage", "updateRow", "updateProperty", "updateView"]);

export function parseEntryPayload(text: string): EntryPayload {
  try {
    const value = JSON.parse(text) as unknown;
    return value && typeof value === "object" && !Array.isArray(value) ? (value as EntryPayload) : {};
  } catch {
    return {};
  }
}

export function classifyReplayError(error: unknown): ReplayErrorClass {
  if (error instanceof NetworkError) return "network";
  if (error instanceof HttpError) {
    if (error.status === 401) return "auth";
    if (error.status === 404) return "gone";
    if (error.status === 409) return "conflict";
    if (error.status >= 500) return "transient";
  }
  return "permanent";
}

export function replayErrorText(error: unknown): string {
  if (error instanceof HttpError) return `HTTP ${error.status}: ${error.message}`;
  if (error instanceof Error) return error.message;
  return String(error);
}

function pick(payload: EntryPayload, keys: string[], body: EntryPayload = {}) {
  for (const key of keys) if (key in payload) body[key] = payload[key];
  return body;
}

/** A path value the payload must carry; an entry without it cannot be sent anywhere sensible. */
function pathValue(payload: EntryPayload, key: string, operation: string): string {
  const value = payload[key];
  if (typeof value !== "string" || value === "") throw new Error(`${operation} entry has no ${key}`);
  return value;
}

const send = (deps: ReplayDeps, method: string, path: string, body?: EntryPayload) =>
  deps.request(path, { method, ...(body === undefined ? {} : { body: JSON.stringify(body) }) });

const objectOr = (value: unknown): EntryPayload =>
  value && typeof value === "object" && !Array.isArray(value) ? (value as EntryPayload) : {};

export async function replayEntry(
  deps: ReplayDeps,
  entry: SyncQueueEntry,
  payload: EntryPayload,
): Promise<"synced" | "dropped"> {
  const op = entry.operation;
  const id = entry.entity_id;
  const db = () => pathValue(payload, "database_id", op);
  switch (op) {
    case "createPage":
      await send(deps, "POST", `/api/v1/workspaces/${pathValue(payload, "workspace_id", op)}/pages`, {
        id: entry.entity_id,
        ...pick(payload, ["title", "icon"]),
        parent_id: payload.parent_id ?? null,
      });
      return "synced";
    case "createDatabase":
      await send(deps, "POST", `/api/v1/workspaces/${pathValue(payload, "workspace_id", op)}/databases`, {
        id: entry.entity_id,
        ...pick(payload, ["page_id", "title"]),
        parent_id: payload.parent_id ?? null,
        ...pick(payload, ["name_property_id", "default_view_id"]),
      });
      return "synced";
    case "updatePage": {
      const { content: _content, ...body } = payload;
      if (Object.keys(body).every((key) => key === "base_updated_at")) return "dropped";
      await send(deps, "PATCH", `/api/v1/pages/${id}`, body);
      return "synced";
    }
    case "deletePage":
      await send(deps, "DELETE", `/api/v1/pages/${id}`);
      return "synced";
    case "createRow":
      await send(deps, "POST", `/api/v1/databases/${db()}/rows`, { id: entry.entity_id, cells: payload.cells ?? {} });
      return "synced";
    case "updateRow":
      await send(deps, "PATCH", `/api/v1/databases/${db()}/rows/${id}`, {
        cells: payload.cells ?? {},
        ...pick(payload, ["position", "base_updated_at"]),
      });
      return "synced";
    case "deleteRow":
      await send(deps, "DELETE", `/api/v1/databases/${db()}/rows/${id}`);
      return "synced";
    case "createProperty":
    case "createView":
      await send(deps, "POST", `/api/v1/databases/${db()}/${op === "createProperty" ? "properties" : "views"}`, {
        id: entry.entity_id,
        ...pick(payload, ["name", "type"]),
        config: payload.config ?? {},
      });
      return "synced";
    case "updateProperty":
    case "updateView": {
      const [kind, key] = op === "updateProperty" ? ["properties", "property_id"] : ["views", "view_id"];
      const target = typeof payload[key] === "string" ? (payload[key] as string) : id;
      await send(deps, "PATCH", `/api/v1/databases/${db()}/${kind}/${target}`, objectOr(payload.params));
      return "synced";
    }
    case "deleteProperty":
      await send(deps, "DELETE", `/api/v1/databases/${db()}/properties/${id}`);
      return "synced";
    case "deleteView":
      await send(deps, "DELETE", `/api/v1/databases/${db()}/views/${id}`);
      return "synced";
    case "addFavorite":
      await send(deps, "POST", `/api/v1/pages/${pathValue(payload, "page_id", op)}/favorite`);
      return "synced";
    case "removeFavorite":
      await send(deps, "DELETE", `/api/v1/pages/${pathValue(payload, "page_id", op)}/favorite`);
      return "synced";
    case "uploadFile":
      if (!deps.replayUpload) throw new UploadReplayUnavailable();
      return deps.replayUpload(deps, payload);
    default:
      throw new Error(`unknown sync operation: ${op}`);
  }
}

export async function replaySyncQueue(deps: ReplayDeps): Promise<ReplayOutcome> {
  const outcome: ReplayOutcome = { synced: 0, failed: 0, conflicts: 0 };
  if (!(await deps.ensureFreshToken())) {
    console.warn(
      "[syncReplay] cannot replay: token expired and refresh failed. Queue entries will be retried after re-authentication.",
    );
    return outcome;
  }
  // The native side holds its compaction off while a pass runs (from this listing to the report), so the
  // list stays true to the queue; entries queued meanwhile wait for the next pass.
  const listed = await deps.invoke<SyncQueueEntry[]>(commands.getSyncQueueEntries);
  const entries = deps.only ? listed.filter(deps.only) : listed;
  const clearDirty = (entry: SyncQueueEntry) =>
    deps.invoke(commands.clearDirtyFlag, { entity_type: entry.entity_type, entity_id: entry.entity_id });

  let escaped: unknown = undefined;
  let failedOut = false;
  try {
    for (const entry of entries) {
      const payload = parseEntryPayload(entry.payload);
      let secondTry = false;
      let stop = false;
      for (;;) {
        try {
          const result = await replayEntry(deps, entry, payload);
          await deps.invoke(commands.deleteSyncQueueEntry, { entry_id: entry.id });
          if (result === "synced") {
            await clearDirty(entry);
            deps.onEntrySynced?.(entry, payload);
          }
          outcome.synced += 1;
          break;
        } catch (error) {
          if (error instanceof UploadReplayUnavailable) break;
          const kind = classifyReplayError(error);
          const text = replayErrorText(error);
          if (kind === "network") {
            stop = true;
          } else if (kind === "auth") {
            if (!secondTry && (await deps.ensureFreshToken())) {
              secondTry = true;
              continue;
            }
            stop = true;
          } else if (kind === "gone" && DELETE_OPERATIONS.has(entry.operation)) {
            await deps.invoke(commands.deleteSyncQueueEntry, { entry_id: entry.id });
            await clearDirty(entry);
            outcome.synced += 1;
          } else if (kind === "gone" && UPDATE_OPERATIONS.has(entry.operation)) {
            console.warn(`[syncReplay] dropping ${entry.operation} for ${entry.entity_id}: entity gone`);
            await deps.invoke(commands.deleteSyncQueueEntry, { entry_id: entry.id });
            outcome.synced += 1;
          } else if (kind === "conflict") {
            console.warn(`[syncReplay] conflict on entry ${entry.id} (${entry.operation}): ${text}`);
            await deps.invoke(commands.markSyncEntryFailed, { entry_id: entry.id, error: text, kind: "conflict" });
            outcome.conflicts += 1;
            deps.refreshEntityCache?.(entry, payload);
          } else if (kind === "transient") {
            console.warn(`[syncReplay] transient failure on entry ${entry.id}: ${text}`);
            await deps.invoke(commands.markSyncEntryFailed, { entry_id: entry.id, error: text, kind: "transient" });
            outcome.failed += 1;
            stop = true;
          } else {
            console.warn(`[syncReplay] dead-lettering entry ${entry.id} (${entry.operation}): ${text}`);
            await deps.invoke(commands.markSyncEntryFailed, { entry_id: entry.id, error: text, kind: "permanent" });
            outcome.failed += 1;
          }
          break;
        }
      }
      if (stop) break;
    }
  } catch (error) {
    escaped = error;
    failedOut = true;
  }
  try {
    await deps.invoke(commands.reportReplayOutcome, { outcome: { ...outcome } });
  } catch (error) {
    console.warn("[syncReplay] failed to report outcome:", error);
  }
  if (failedOut) throw escaped;
  return outcome;
}
