// The bridge stand-in's database commands answer as the native ones do: the same invocations go to the
// stand-in and to the real native commands (the harness tamri-invoke on a fresh data folder), and the
// answers, the errors and the queued entries must match (local edit times aside).
import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { installStandIn } from "./bridge";

const harness = process.env.TAMRI_INVOKE_BIN ?? resolve(process.cwd(), "..", "build", "tamri-invoke");

type Invocation = { cmd: string; args: Record<string, unknown> };
type Answer = { ok: unknown } | { err: string };

function runNative(invocations: Invocation[]): Answer[] {
  const dir = mkdtempSync(join(tmpdir(), "standin-native-"));
  try {
    const result = spawnSync(harness, [], {
      input: invocations.map((i) => JSON.stringify(i)).join("\n") + "\n",
      env: { ...process.env, XDG_DATA_HOME: dir, TAMRI_SKIP_UPDATE_CHECK: "1" },
      encoding: "utf8",
    });
    return result.stdout
      .split("\n")
      .filter((line) => line.startsWith("{"))
      .map((line) => JSON.parse(line) as Answer & { event?: unknown })
      .filter((answer) => !("event" in answer));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

async function runStandIn(invocations: Invocation[]): Promise<Answer[]> {
  installStandIn();
  const internals = (
    window as unknown as { __TAMRI_INTERNALS__: { invoke(cmd: string, args: unknown): Promise<unknown> } }
  ).__TAMRI_INTERNALS__;
  const answers: Answer[] = [];
  for (const { cmd, args } of invocations) {
    try {
      answers.push({ ok: (await internals.invoke(cmd, args)) ?? null });
    } catch (error) {
      answers.push({ err: String(error) });
    }
  }
  return answers;
}

const LOCAL_TIME = /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?(Z|[+-]\d\d:\d\d)$/;

/** Answers with local edit times made alike, lists of databases in id order and queue payloads parsed. */
function comparable(answers: Answer[]): unknown {
  const walk = (value: unknown): unknown => {
    if (typeof value === "string") return LOCAL_TIME.test(value) && !value.startsWith("2025") ? "<now>" : value;
    if (Array.isArray(value)) return value.map(walk);
    if (value && typeof value === "object") {
      const entry = value as Record<string, unknown>;
      if (typeof entry.operation === "string" && typeof entry.payload === "string")
        return walk({
          operation: entry.operation,
          entity_type: entry.entity_type,
          entity_id: entry.entity_id,
          payload: JSON.parse(entry.payload),
        });
      return Object.fromEntries(Object.entries(entry).map(([k, v]) => [k, walk(v)]));
    }
    return value;
  };
  return answers.map((answer) => {
    if (
      "ok" in answer &&
      Array.isArray(answer.ok) &&
      answer.ok.every((d) => d && typeof d === "object" && "views" in d)
    )
      return walk({ ok: [...answer.ok].sort((a, b) => String(a.id).localeCompare(String(b.id))) });
    return walk(answer);
  });
}

const SERVER_TIME = "2025-05-01T08:00:00Z";
const database = {
  id: "db-1",
  workspace_id: "ws-1",
  page_id: "page-db-1",
  title: "Stock",
  created_by: "u-1",
  created_at: SERVER_TIME,
  updated_at: SERVER_TIME,
  properties: [
    { id: "p-name", database_id: "db-1", name: "Name", type: "text", config: {}, position: 0, created_at: SERVER_TIME },
    {
      id: "p-qty",
      database_id: "other",
      name: "Qty",
      type: "number",
      config: { z: 1, a: [2] },
      position: 2.5,
      created_at: SERVER_TIME,
    },
  ],
  views: [
    {
      id: "v-1",
      database_id: "db-1",
      name: "Default view",
      type: "table",
      config: { sorts: [], filters: [] },
      position: 0,
      created_by: "u-1",
      created_at: SERVER_TIME,
      updated_at: SERVER_TIME,
    },
  ],
};
const row = (id: string, position: number, cells: unknown, updatedAt = SERVER_TIME) => ({
  id,
  database_id: "db-1",
  cells,
  position,
  created_by: "u-1",
  created_at: SERVER_TIME,
  updated_at: updatedAt,
});

const script: Invocation[] = [
  { cmd: "cache_database", args: { database } },
  {
    cmd: "cache_database_rows",
    args: { database_id: "db-1", rows: [row("r-1", 1, { "p-name": "Apples", b: 1 }), row("r-2", 2, {})] },
  },
  {
    cmd: "update_row_locally",
    args: { database_id: "db-1", row_id: "r-1", cells: { "p-qty": 5, b: null }, position: 3 },
  },
  {
    cmd: "update_row_locally",
    args: { database_id: "db-1", row_id: "r-1", cells: ["not", "an", "object"], position: null },
  },
  {
    cmd: "cache_database_rows",
    args: {
      database_id: "db-1",
      rows: [row("r-1", 9, { "p-name": "server" }, "2025-06-01T00:00:00Z"), row("r-3", 4, null)],
    },
  },
  { cmd: "cache_database_row", args: { database_id: "db-1", row: row("r-5", 7.25, { k: "v" }) } },
  { cmd: "create_row_locally", args: { row_id: "r-4", database_id: "db-1", cells: { y: 2, x: 1 }, created_by: "u-1" } },
  { cmd: "update_row_locally", args: { database_id: "db-1", row_id: "r-4", cells: { x: 3 } } },
  { cmd: "delete_row_locally", args: { database_id: "db-1", row_id: "r-3" } },
  { cmd: "delete_row_locally", args: { database_id: "db-1", row_id: "missing" } },
  { cmd: "get_cached_database_rows", args: { database_id: "db-1" } },
  {
    cmd: "create_property_locally",
    args: {
      property_id: "p-3",
      database_id: "db-1",
      name: 'Say "hi"',
      property_type: "select",
      config: { b: 1, a: 2 },
    },
  },
  {
    cmd: "update_property_locally",
    args: { database_id: "db-1", property_id: "p-3", params: { name: "State", type: "text", config: null } },
  },
  { cmd: "update_property_locally", args: { database_id: "db-1", property_id: "p-qty", params: {} } },
  { cmd: "delete_property_locally", args: { database_id: "db-1", property_id: "p-name" } },
  {
    cmd: "create_view_locally",
    args: { view_id: "v-2", database_id: "db-1", name: "Board", view_type: "board", config: null, created_by: "u-1" },
  },
  {
    cmd: "update_view_locally",
    args: { database_id: "db-1", view_id: "v-2", params: { name: "Cards", type: "list", config: { filters: [] } } },
  },
  { cmd: "delete_view_locally", args: { database_id: "db-1", view_id: "v-1" } },
  { cmd: "get_cached_database", args: { database_id: "db-1" } },
  {
    cmd: "create_database_locally",
    args: {
      database_id: "db-2",
      page_id: "page-db-2",
      workspace_id: "ws-1",
      title: "",
      parent_id: null,
      name_property_id: "p-n2",
      default_view_id: "v-d2",
      created_by: "u-1",
    },
  },
  { cmd: "get_cached_database_by_page", args: { page_id: "page-db-2" } },
  { cmd: "get_cached_databases", args: { workspace_id: "ws-1" } },
  // Refusals.
  { cmd: "update_row_locally", args: { database_id: "db-1", row_id: "missing", cells: {} } },
  { cmd: "update_property_locally", args: { database_id: "db-1", property_id: "missing", params: { name: "x" } } },
  { cmd: "update_view_locally", args: { database_id: "db-1", view_id: "missing", params: {} } },
  { cmd: "create_row_locally", args: { row_id: "r-9", database_id: "no-such-db", cells: {}, created_by: "" } },
  { cmd: "create_row_locally", args: { row_id: "r-4", database_id: "db-1", cells: {}, created_by: "" } },
  { cmd: "cache_database_row", args: { database_id: "no-such-db", row: row("r-8", 1, {}) } },
  { cmd: "get_cached_database", args: { database_id: "missing" } },
  { cmd: "get_cached_database_rows", args: { database_id: "missing" } },
  { cmd: "get_sync_queue_entries", args: {} },
];

describe.skipIf(!existsSync(harness))("the stand-in's database commands", () => {
  it("answer, refuse and queue as the native commands do", async () => {
    const native = comparable(runNative(script));
    const standIn = comparable(await runStandIn(script));
    expect(native).toHaveLength(script.length);
    script.forEach((invocation, index) => {
      expect({ [invocation.cmd]: (standIn as unknown[])[index] }, `step ${index + 1}`).toEqual({
        [invocation.cmd]: (native as unknown[])[index],
      });
    });
  });
});
