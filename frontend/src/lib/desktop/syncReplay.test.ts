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
    server.addRule({ method: "PATCH", path: "/api/v1/pages/p-1", status: 409, body: { error: "changed on the server" } });
    await client.runReplay();
    await settle(50);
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
    standin.emit("sync-replay-request", 1);
    await settle(250);
    expect(called(standin, "get_sync_queue_entries")).toHaveLength(1);
    expect(standin.queue()).toHaveLength(0);
    expect(client._replayInProgress).toBe(false);
  });
});
