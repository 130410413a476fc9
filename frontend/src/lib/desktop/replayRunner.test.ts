// After replay passes and conflicts: the server's copies read back into the cache, and the server's
// version restored when the user drops a conflicted change.
import { beforeEach, describe, expect, it, vi } from "vitest";
import { called, settle, type QueueingStandIn, type StandIn } from "../../test/bridge";
import * as connectivity from "./connectivity";
import { serverCopyOf } from "./conflictCopies";
import { setUpDesktopClient } from "../../test/desktopClient";
import type { TestServer } from "../../test/server";
import type { DesktopApiClient } from "./DesktopApiClient";

const setting = setUpDesktopClient();
let server: TestServer;
let standin: StandIn;
let client: DesktopApiClient;
beforeEach(() => {
  ({ server, standin, client } = setting);
});

describe("the page record after the collaboration service stored the body", () => {
  it("is read again once, after the last acknowledged change, and not while offline", async () => {
    const pageReads = () => server.log.filter((r) => r.method === "GET" && r.path === "/api/v1/pages/p-1").length;
    server.data.pages.find((p) => p.id === "p-1")!.title = "Stored meanwhile";
    client.refreshPageRecordLater("p-1", 30);
    client.refreshPageRecordLater("p-1", 30);
    await vi.waitFor(() => expect(called(standin, "cache_page")).toHaveLength(1));
    expect(pageReads()).toBe(1);
    expect((called(standin, "cache_page")[0].args.page as { title: string }).title).toBe("Stored meanwhile");
    // Read quietly: neither the active page nor the prefetch's foreground changes.
    expect(called(standin, "mark_page_viewed")).toHaveLength(0);

    // Offline the timer runs out without a read (the server read would start at once).
    connectivity.setOnline(false);
    const readsBefore = pageReads();
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    try {
      client.refreshPageRecordLater("p-1", 30);
      vi.advanceTimersByTime(30);
      expect(vi.getTimerCount()).toBe(0);
    } finally {
      vi.useRealTimers();
    }
    expect(pageReads()).toBe(readsBefore);
  });
});

/** A page and a row of a new database whose conflicts were just met: their server versions are read, also
 *  while the front end still counts itself offline. */
async function conflictedPageAndRow() {
  const db = await client.createDatabase("ws-1", "Stock");
  const row = await client.createRow(db.id, { [db.properties[0].id]: "Server value" });
  await client.getPage("p-1");
  await settle();
  await fetch(`${server.url}/__control/pages/p-1`, { method: "POST", body: JSON.stringify({ title: "Theirs" }) });
  const invoke = (await import("./invoke")).loadInvoke;
  const standinPage = await (await invoke())<Record<string, unknown>>("get_cached_page", { page_id: "p-1" });
  // The engine's probe found the server before the front end's did: the flag still reads offline.
  connectivity.setOnline(false);
  client.refreshAfterConflict(
    { id: 1, operation: "updatePage", entity_type: "page", entity_id: "p-1", payload: "{}" },
    {},
  );
  client.refreshAfterConflict(
    { id: 2, operation: "updateRow", entity_type: "row", entity_id: row.id, payload: "{}" },
    { database_id: db.id },
  );
  await vi.waitFor(() => expect(serverCopyOf("page", "p-1") && serverCopyOf("row", row.id)).toBeTruthy());
  server.log.length = 0;
  return { standinPage, row };
}

describe("restoring the server's version after a dropped change", () => {
  const entry = (operation: string, entity_type: string, entity_id: string, payload: unknown = {}) => ({
    id: 99,
    operation,
    entity_type,
    entity_id,
    payload: JSON.stringify(payload),
  });

  it.each([
    ["page", entry("updatePage", "page", "p-1"), "/api/v1/pages/p-1", "cache_page"],
    ["database", entry("updateView", "database", "d-1"), "/api/v1/databases/d-1", "cache_database"],
    [
      "row",
      entry("updateRow", "row", "r-1", { database_id: "d-1" }),
      "/api/v1/databases/d-1/rows",
      "cache_database_rows",
    ],
    [
      "property",
      entry("updateProperty", "property", "pr-1", { database_id: "d-1" }),
      "/api/v1/databases/d-1",
      "cache_database",
    ],
    [
      "favorite",
      entry("removeFavorite", "favorite", "f-1", { page_id: "p-1" }),
      "/api/v1/favorites",
      "cache_favorites",
    ],
  ])("a %s is made clean and read from the server into the cache", async (_kind, dropped, path, command) => {
    server.addRule({ method: "GET", path: "/api/v1/databases/d-1/rows", status: 200, body: [] });
    server.addRule({
      method: "GET",
      path: "/api/v1/databases/d-1",
      status: 200,
      body: { id: "d-1", workspace_id: "ws-1" },
    });
    for (const name of ["cache_database", "cache_database_rows"]) standin.overrides[name] = () => null;
    server.log.length = 0;
    await client.restoreServerVersion(dropped);
    expect(called(standin, "clear_dirty_flag").map((c) => c.args)).toEqual([
      { entity_type: dropped.entity_type, entity_id: dropped.entity_id },
    ]);
    expect(server.log.map((r) => `${r.method} ${r.path}`)).toEqual([`GET ${path}`]);
    expect(called(standin, command)).toHaveLength(1);
  });

  it("offline, writes the server's version read right after the conflict (a page keeps its cached body)", async () => {
    const { standinPage, row } = await conflictedPageAndRow();
    connectivity.setOnline(false);
    standin.calls.length = 0;
    await client.restoreServerVersion(entry("updatePage", "page", "p-1"));
    const written = called(standin, "cache_page")[0].args.page as Record<string, unknown>;
    expect(written).toMatchObject({ id: "p-1", title: "Theirs" });
    expect(written.content).toEqual(standinPage.content);
    await client.restoreServerVersion(entry("updateRow", "row", row.id, { database_id: row.database_id }));
    expect(called(standin, "cache_database_row")[0].args).toEqual({
      database_id: row.database_id,
      row: expect.objectContaining({ id: row.id, cells: row.cells }),
    });
    expect([serverCopyOf("page", "p-1"), serverCopyOf("row", row.id)]).toEqual([null, null]);
    expect(server.log.filter((r) => r.method !== "GET")).toEqual([]);
  });

  it("leaves creations, entities with other queued changes, and the server alone while offline", async () => {
    await client.restoreServerVersion(entry("createPage", "page", "p-9"));
    (standin as QueueingStandIn).enqueue("updatePage", "page", "p-1", { icon: "x" });
    await client.restoreServerVersion(entry("updatePage", "page", "p-1"));
    expect(called(standin, "clear_dirty_flag")).toHaveLength(0);

    connectivity.setOnline(false);
    await client.restoreServerVersion(entry("updatePage", "page", "p-2"));
    expect(called(standin, "clear_dirty_flag")).toHaveLength(1);
    expect(server.log.filter((r) => r.path.startsWith("/api/v1/pages"))).toEqual([]);
  });
});
