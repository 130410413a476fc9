import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { startServer, type TestServer } from "../../test/server";
import { called, installStandIn, settle, type QueueingStandIn } from "../../test/bridge";
import { TOKEN_EXPIRES_AT_KEY } from "../api/client";
import { DesktopApiClient } from "./DesktopApiClient";
import * as connectivity from "./connectivity";

let server: TestServer;
let standin: QueueingStandIn;
let client: DesktopApiClient;
let warnings: string[];

beforeAll(async () => {
  server = await startServer();
});
afterAll(() => server.close());
beforeEach(async () => {
  server.reset();
  localStorage.clear();
  connectivity.resetConnectivityForTests();
  standin = installStandIn() as QueueingStandIn;
  standin.reports = [];
  client = new DesktopApiClient({ baseUrl: server.url });
  await client.login("ada@example.com", "password123");
  await settle();
  standin.calls.length = 0;
  server.log.length = 0;
  warnings = [];
  vi.spyOn(console, "warn").mockImplementation((...args) => warnings.push(args.map(String).join(" ")));
});

const requestsTo = (path: string) => server.log.filter((r) => r.path === path);

describe("replay pass", () => {
  it("a 503 on the third of five entries: two synced, one transient, two untouched", async () => {
    for (const n of [1, 2, 3, 4, 5]) standin.enqueue("updatePage", "page", `p-${n}`, { title: `T${n}` });
    // Rules match in the order they were added: p-3 first.
    server.addRule({ method: "PATCH", path: "/api/v1/pages/p-3", status: 503 });
    server.addRule({ method: "PATCH", path: "/api/v1/pages/*", status: 200, body: { ok: true } });
    await client.runReplay();
    const left = standin.queue();
    expect(left.map((e) => [e.entity_id, e.status, e.retries])).toEqual([
      ["p-3", "pending", 1],
      ["p-4", "pending", 0],
      ["p-5", "pending", 0],
    ]);
    expect(standin.reports).toEqual([{ synced: 2, failed: 1, conflicts: 0 }]);
    expect(server.log.filter((r) => r.method === "PATCH").map((r) => r.path)).toEqual([
      "/api/v1/pages/p-1",
      "/api/v1/pages/p-2",
      "/api/v1/pages/p-3",
    ]);
    expect(warnings.some((w) => w.startsWith("[syncReplay] transient failure on entry 3: HTTP 503"))).toBe(true);
  });

  it("404s: a delete counts as done, an update is dropped, a creation is dead-lettered", async () => {
    standin.enqueue("deleteRow", "row", "r-1", { database_id: "d-1" });
    standin.enqueue("updateRow", "row", "r-2", { database_id: "d-1", cells: { a: 1 } });
    standin.enqueue("createPage", "page", "p-9", { workspace_id: "ws-404", title: "x" });
    await client.runReplay();
    expect(standin.queue().map((e) => [e.entity_id, e.status])).toEqual([["p-9", "failed"]]);
    expect(standin.queue()[0].last_error).toBe("HTTP 404: Workspace not found");
    const clears = called(standin, "clear_dirty_flag").map((c) => c.args.entity_id);
    expect(clears).toEqual(["r-1"]);
    expect(warnings).toContain("[syncReplay] dropping updateRow for r-2: entity gone");
    expect(standin.reports).toEqual([{ synced: 2, failed: 1, conflicts: 0 }]);
  });

  it("a 409 marks a conflict, re-reads the page and goes on", async () => {
    standin.enqueue("updatePage", "page", "p-1", { title: "Mine", base_updated_at: "2026-01-01T00:00:00Z" });
    standin.enqueue("addFavorite", "favorite", "f-1", { page_id: "p-2" });
    server.addRule({
      method: "PATCH",
      path: "/api/v1/pages/p-1",
      status: 409,
      body: { error: "changed on the server" },
    });
    await client.runReplay();
    // The page is read again in the background.
    await vi.waitFor(() => expect(requestsTo("/api/v1/pages/p-1").map((r) => r.method)).toEqual(["PATCH", "GET"]));
    expect(standin.queue().map((e) => [e.entity_id, e.status, e.last_error])).toEqual([
      ["p-1", "conflict", "HTTP 409: changed on the server"],
    ]);
    expect(requestsTo("/api/v1/pages/p-1").map((r) => r.method)).toEqual(["PATCH", "GET"]);
    expect(requestsTo("/api/v1/pages/p-2/favorite")).toHaveLength(1);
    expect(standin.reports).toEqual([{ synced: 1, failed: 0, conflicts: 1 }]);
  });

  it("an update left with only base_updated_at sends nothing and keeps the page dirty; unknown operations are dead-lettered", async () => {
    standin.enqueue("updatePage", "page", "p-1", { base_updated_at: "x", content: { big: true } });
    standin.enqueue("renamePlanet", "planet", "x-1", "not json");
    await client.runReplay();
    expect(server.log.filter((r) => r.method !== "GET")).toHaveLength(0);
    expect(called(standin, "clear_dirty_flag")).toHaveLength(0);
    expect(standin.queue().map((e) => [e.operation, e.status, e.last_error])).toEqual([
      ["renamePlanet", "failed", "unknown sync operation: renamePlanet"],
    ]);
  });

  it("without a fresh token nothing is listed and nothing reported", async () => {
    standin.enqueue("deletePage", "page", "p-1", {});
    localStorage.setItem(TOKEN_EXPIRES_AT_KEY, "0");
    server.addRule({ path: "/api/v1/auth/refresh", status: 500 });
    await client.runReplay();
    expect(called(standin, "get_sync_queue_entries")).toHaveLength(0);
    expect(standin.reports).toEqual([]);
    expect(warnings[0]).toMatch(/^\[syncReplay\] cannot replay: token expired and refresh failed/);
  });

  it("a transport failure stops the pass and leaves the entry pending; the report still goes out", async () => {
    standin.enqueue("deletePage", "page", "p-1", {});
    standin.enqueue("deletePage", "page", "p-2", {});
    server.addRule({ method: "DELETE", path: "/api/v1/pages/p-1", drop: true });
    await client.runReplay();
    expect(standin.queue().map((e) => [e.entity_id, e.status, e.retries])).toEqual([
      ["p-1", "pending", 0],
      ["p-2", "pending", 0],
    ]);
    expect(standin.reports).toEqual([{ synced: 0, failed: 0, conflicts: 0 }]);
  });

  it("the sync-replay-request event runs one pass at a time", async () => {
    standin.enqueue("deletePage", "page", "p-1", {});
    server.addRule({ method: "DELETE", path: "/api/v1/pages/p-1", delayMs: 100, status: 204 });
    standin.emit("sync-replay-request", 1);
    expect(client._replayInProgress).toBe(true);
    standin.emit("sync-replay-request", 1);
    await vi.waitFor(() => expect(client._replayInProgress).toBe(false));
    expect(called(standin, "get_sync_queue_entries")).toHaveLength(1);
    expect(standin.queue()).toHaveLength(0);
  });
});

describe("requests of each operation", () => {
  it("turns every queued operation into its request", async () => {
    const entries: Array<[string, string, string, unknown]> = [
      ["createPage", "page", "p-n", { icon: "", parent_id: null, title: "New", workspace_id: "ws-1" }],
      [
        "createDatabase",
        "database",
        "d-n",
        {
          default_view_id: "v-0",
          name_property_id: "pr-0",
          page_id: "p-d",
          parent_id: null,
          title: "Tasks",
          workspace_id: "ws-1",
        },
      ],
      ["updatePage", "page", "p-1", { base_updated_at: "t0", content: { big: 1 }, title: "T" }],
      ["deletePage", "page", "p-2", {}],
      ["createRow", "row", "r-n", { database_id: "d-1" }],
      ["updateRow", "row", "r-1", { base_updated_at: "t1", cells: { a: 1 }, database_id: "d-1", position: null }],
      ["deleteRow", "row", "r-2", { database_id: "d-1" }],
      ["createProperty", "property", "pr-n", { config: {}, database_id: "d-1", name: "Due", type: "date" }],
      ["updateProperty", "property", "pr-1", { database_id: "d-1", params: { name: "When" }, property_id: "pr-1" }],
      ["deleteProperty", "property", "pr-2", { database_id: "d-1" }],
      ["createView", "view", "v-n", { database_id: "d-1", name: "Board", type: "board" }],
      ["updateView", "view", "v-1", { database_id: "d-1", params: { config: { sorts: [] } } }],
      ["deleteView", "view", "v-2", { database_id: "d-1" }],
      ["addFavorite", "favorite", "f-n", { page_id: "p-1" }],
      ["removeFavorite", "favorite", "f-1", { page_id: "p-2" }],
    ];
    for (const [operation, type, id, payload] of entries) standin.enqueue(operation, type, id, payload);
    server.addRule({ path: "/api/v1/*", status: 200, body: { ok: true } });
    await client.runReplay();
    expect(standin.queue()).toEqual([]);
    expect(standin.reports).toEqual([{ synced: entries.length, failed: 0, conflicts: 0 }]);
    expect(server.log.map((r) => [r.method, r.path, r.body])).toEqual([
      ["POST", "/api/v1/workspaces/ws-1/pages", { id: "p-n", title: "New", icon: "", parent_id: null }],
      [
        "POST",
        "/api/v1/workspaces/ws-1/databases",
        {
          id: "d-n",
          page_id: "p-d",
          title: "Tasks",
          parent_id: null,
          name_property_id: "pr-0",
          default_view_id: "v-0",
        },
      ],
      ["PATCH", "/api/v1/pages/p-1", { base_updated_at: "t0", title: "T" }],
      ["DELETE", "/api/v1/pages/p-2", null],
      ["POST", "/api/v1/databases/d-1/rows", { id: "r-n", cells: {} }],
      ["PATCH", "/api/v1/databases/d-1/rows/r-1", { cells: { a: 1 }, position: null, base_updated_at: "t1" }],
      ["DELETE", "/api/v1/databases/d-1/rows/r-2", null],
      ["POST", "/api/v1/databases/d-1/properties", { id: "pr-n", name: "Due", type: "date", config: {} }],
      ["PATCH", "/api/v1/databases/d-1/properties/pr-1", { name: "When" }],
      ["DELETE", "/api/v1/databases/d-1/properties/pr-2", null],
      ["POST", "/api/v1/databases/d-1/views", { id: "v-n", name: "Board", type: "board", config: {} }],
      ["PATCH", "/api/v1/databases/d-1/views/v-1", { config: { sorts: [] } }],
      ["DELETE", "/api/v1/databases/d-1/views/v-2", null],
      ["POST", "/api/v1/pages/p-1/favorite", null],
      ["DELETE", "/api/v1/pages/p-2/favorite", null],
      // the replayed updates of a page and a row, read back into the cache
      ["GET", "/api/v1/pages/p-1", null],
      ["GET", "/api/v1/databases/d-1/rows", null],
    ]);
    // Every sent change is settled: the dirty flags of what it touched are cleared.
    expect(called(standin, "clear_dirty_flag").map((c) => c.args.entity_id)).toEqual(entries.map(([, , id]) => id));
  });

  it.each([
    ["only content", { content: { x: 1 } }],
    ["nothing", {}],
    ["an array", [1, 2]],
  ])("an updatePage entry holding %s sends nothing and is dropped", async (_name, payload) => {
    standin.enqueue("updatePage", "page", "p-1", payload);
    await client.runReplay();
    expect(server.log).toEqual([]);
    expect(standin.queue()).toEqual([]);
    expect(called(standin, "clear_dirty_flag")).toHaveLength(0);
    expect(standin.reports).toEqual([{ synced: 1, failed: 0, conflicts: 0 }]);
  });

  it("an entry without the id its path needs is dead-lettered without a request", async () => {
    standin.enqueue("createPage", "page", "p-n", { title: "Lost" });
    standin.enqueue("deleteRow", "row", "r-1", {});
    await client.runReplay();
    expect(server.log).toEqual([]);
    expect(standin.queue().map((e) => [e.status, e.last_error])).toEqual([
      ["failed", "createPage entry has no workspace_id"],
      ["failed", "deleteRow entry has no database_id"],
    ]);
  });
});

describe("after a pass", () => {
  it("reads replayed page and row updates back into the cache, except entities with changes still queued", async () => {
    standin.enqueue("updatePage", "page", "p-3", { title: "First" });
    standin.enqueue("updatePage", "page", "p-1", { title: "Renamed", base_updated_at: "t0" });
    standin.enqueue("updatePage", "page", "p-1", { icon: "x" });
    standin.enqueue("updateRow", "row", "r-1", { database_id: "d-1", cells: { a: 1 } });
    standin.enqueue("createPage", "page", "p-n", { icon: "", parent_id: null, title: "New", workspace_id: "ws-1" });
    standin.enqueue("updatePage", "page", "p-3", { title: "Second" });
    server.addRule({ method: "PATCH", path: "/api/v1/pages/p-3", status: 200, body: { ok: true }, times: 1 });
    server.addRule({ method: "PATCH", path: "/api/v1/pages/p-3", status: 503 });
    server.addRule({ method: "PATCH", path: "/api/v1/*", status: 200, body: { ok: true } });
    server.addRule({ method: "GET", path: "/api/v1/databases/d-1/rows", status: 200, body: [] });
    standin.overrides.cache_database_rows = () => null;
    await client.runReplay();
    expect(standin.queue().map((e) => [e.entity_id, e.status])).toEqual([["p-3", "pending"]]);
    expect(called(standin, "cache_database_rows")).toHaveLength(1);
    const reads = server.log.filter((r) => r.method === "GET").map((r) => r.path);
    // p-1 once for its two updates, d-1's rows, nothing for p-3 (its second change waits) or the creation.
    expect(reads).toEqual(["/api/v1/pages/p-1", "/api/v1/databases/d-1/rows"]);
    expect(called(standin, "cache_page").map((c) => (c.args.page as { id: string }).id)).toEqual(["p-1"]);
  });

  it("reads nothing back while offline", async () => {
    standin.enqueue("updatePage", "page", "p-1", { title: "Renamed" });
    server.addRule({ method: "PATCH", path: "/api/v1/pages/p-1", status: 200, body: { ok: true } });
    const done = client.runReplay();
    connectivity.setOnline(false);
    await done;
    await settle();
    expect(standin.queue()).toEqual([]);
    expect(server.log.filter((r) => r.method === "GET" && r.path.startsWith("/api/v1/pages"))).toEqual([]);
    expect(called(standin, "cache_page")).toEqual([]);
  });
});

describe("failures in a pass", () => {
  it("a lasting 401 stops the pass after the second try and leaves the entry pending and unmarked", async () => {
    standin.enqueue("updatePage", "page", "p-1", { title: "A" });
    standin.enqueue("updatePage", "page", "p-2", { title: "B" });
    server.addRule({ method: "PATCH", path: "/api/v1/pages/p-1", status: 401, body: { error: "unauthorized" } });
    await client.runReplay();
    // Each of the pass's two tries is sent twice: once more by the request layer after its own refresh.
    expect(requestsTo("/api/v1/pages/p-1").map((r) => r.method)).toEqual(["PATCH", "PATCH", "PATCH", "PATCH"]);
    expect(requestsTo("/api/v1/pages/p-2")).toEqual([]);
    expect(standin.queue().map((e) => [e.status, e.retries, e.last_error])).toEqual([
      ["pending", 0, null],
      ["pending", 0, null],
    ]);
    expect(standin.reports).toEqual([{ synced: 0, failed: 0, conflicts: 0 }]);
  });

  it("a success answer that is not JSON dead-letters the entry although the server applied it", async () => {
    standin.enqueue("addFavorite", "favorite", "f-1", { page_id: "p-1" });
    server.addRule({ method: "POST", path: "/api/v1/pages/p-1/favorite", status: 200, body: "" });
    await client.runReplay();
    expect(standin.queue()[0]).toMatchObject({ status: "failed" });
    expect(standin.queue()[0].last_error).toContain("The server returned an unexpected response");
  });

  it("a settled request whose entry cannot be deleted counts as failed", async () => {
    standin.enqueue("deletePage", "page", "p-1", {});
    standin.overrides.delete_sync_queue_entry = () => Promise.reject("database is locked");
    await client.runReplay();
    expect(standin.queue()[0]).toMatchObject({ status: "failed", last_error: "database is locked" });
    expect(standin.reports).toEqual([{ synced: 0, failed: 1, conflicts: 0 }]);
  });

  it("an error of a marking command leaves the pass; the report still goes out with the counts so far", async () => {
    const errors: unknown[][] = [];
    vi.spyOn(console, "error").mockImplementation((...args) => errors.push(args));
    standin.enqueue("deletePage", "page", "p-1", {});
    standin.enqueue("createPage", "page", "p-n", { workspace_id: "ws-404", title: "x" });
    standin.enqueue("deletePage", "page", "p-2", {});
    standin.overrides.mark_sync_entry_failed = () => Promise.reject("disk I/O error");
    await expect(client.runReplay()).rejects.toThrow("disk I/O error");
    expect(standin.reports).toEqual([{ synced: 1, failed: 0, conflicts: 0 }]);
    expect(requestsTo("/api/v1/pages/p-2")).toEqual([]);
    expect(client._replayInProgress).toBe(false);

    // Through the event, the escaped error is logged by the listener.
    standin.emit("sync-replay-request", 1);
    await vi.waitFor(() => expect(errors.some((e) => e[0] === "[DesktopApiClient] sync replay failed:")).toBe(true));
  });
});

describe("uploads", () => {
  it("wait untouched in the queue while no upload replay is given; later entries still sync", async () => {
    client.replayUpload = undefined;
    standin.enqueue("uploadFile", "file", "tmp-1", { workspace_id: "ws-1", file_name: "a.png" });
    standin.enqueue("deletePage", "page", "p-1", {});
    await client.runReplay();
    expect(standin.queue().map((e) => [e.operation, e.status, e.retries, e.last_error])).toEqual([
      ["uploadFile", "pending", 0, null],
    ]);
    expect(standin.reports).toEqual([{ synced: 1, failed: 0, conflicts: 0 }]);
    expect(called(standin, "mark_sync_entry_failed")).toHaveLength(0);
  });

  it("are handed to the upload replay; its plain failure dead-letters the entry as permanent", async () => {
    const seen: unknown[] = [];
    client.replayUpload = async (deps, payload) => {
      seen.push(payload);
      if (payload.file_name === "bad.png") throw new Error("Storage quota exceeded");
      await deps.request(`/api/v1/workspaces/${payload.workspace_id}/files`, { method: "POST", body: "{}" });
      return "synced";
    };
    server.addRule({ method: "POST", path: "/api/v1/workspaces/ws-1/files", status: 201, body: { id: "f" } });
    standin.enqueue("uploadFile", "file", "tmp-1", { workspace_id: "ws-1", file_name: "bad.png" });
    standin.enqueue("uploadFile", "file", "tmp-2", { workspace_id: "ws-1", file_name: "ok.png" });
    await client.runReplay();
    expect(seen).toHaveLength(2);
    expect(standin.queue().map((e) => [e.entity_id, e.status, e.last_error])).toEqual([
      ["tmp-1", "failed", "Storage quota exceeded"],
    ]);
    expect(called(standin, "clear_dirty_flag").map((c) => c.args)).toEqual([
      { entity_type: "file", entity_id: "tmp-2" },
    ]);
    expect(standin.reports).toEqual([{ synced: 1, failed: 1, conflicts: 0 }]);
  });
});
