import "fake-indexeddb/auto";
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { startServer, type TestServer } from "../../test/server";
import { called, installStandIn, settle, type QueueingStandIn, type StandIn } from "../../test/bridge";
import { ApiClient } from "../api/client";
import { HttpError } from "../api/errors";
import { DesktopApiClient } from "./DesktopApiClient";
import * as connectivity from "./connectivity";
import {
  hasLocalCollabState,
  hasUnsentUpdates,
  loadUnsentPages,
  markPageUnsent,
  openLocalDoc,
  readOfflineBody,
  resetUnsentPagesForTests,
  saveOfflineBody,
  setUnsentOwner,
  stampLocalCollabAccess,
} from "./localStores";
import { serverCopyOf } from "./conflictCopies";

let server: TestServer;
let standin: StandIn;
let client: DesktopApiClient;

beforeAll(async () => {
  server = await startServer();
});
afterAll(() => server.close());
beforeEach(async () => {
  server.reset();
  localStorage.clear();
  connectivity.resetConnectivityForTests();
  resetUnsentPagesForTests();
  standin = installStandIn();
  client = new DesktopApiClient({ baseUrl: server.url });
  await client.login("ada@example.com", "password123");
  await settle();
  standin.calls.length = 0;
});

describe("cached reads", () => {
  it("answers from the server, then caches in the background", async () => {
    const workspaces = (await client.listWorkspaces()) as Array<{ id: string }>;
    expect(workspaces.map((w) => w.id)).toEqual(["ws-1"]);
    await settle();
    expect(called(standin, "cache_workspaces")[0].args.workspaces).toEqual(workspaces);
  });

  it("a failing cache write only warns", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    standin.overrides.cache_workspaces = () => Promise.reject("disk full");
    await expect(client.listWorkspaces()).resolves.toHaveLength(1);
    await settle();
    expect(warn).toHaveBeenCalledWith("[DesktopApiClient] cache write failed (cache_workspaces):", expect.any(Error));
  });

  it("a gateway error reads the cache and leaves the flag online; a 500 reaches the caller", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    await client.getPage("p-1");
    await settle();
    server.addRule({ method: "GET", path: "/api/v1/pages/p-1", status: 503, times: 1 });
    const page = (await client.getPage("p-1")) as { title: string };
    expect(page.title).toBe("Getting started");
    expect(connectivity.isOnline()).toBe(true);

    standin.calls.length = 0;
    server.addRule({ method: "GET", path: "/api/v1/pages/p-1", status: 500, times: 1 });
    const error = await client.getPage("p-1").catch((e: unknown) => e);
    expect(error).toBeInstanceOf(HttpError);
    expect(called(standin, "get_cached_page")).toHaveLength(0);
  });

  it("a transport failure turns the flag offline, starts a probe and answers from the cache", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    await client.getPage("p-2");
    await settle();
    standin.overrides.check_server_reachable = () => false;
    server.addRule({ method: "GET", path: "/api/v1/pages/*", drop: true });
    const page = (await client.getPage("p-2")) as { id: string };
    expect(page.id).toBe("p-2");
    expect(connectivity.isOnline()).toBe(false);
    expect(called(standin, "check_server_reachable").length).toBeGreaterThan(0);

    // Offline: straight to the cache, no request; an uncached page fails with the native message.
    const before = server.log.length;
    await expect(client.getPage("never-cached")).rejects.toThrow("Query returned no rows");
    expect(server.log.length).toBe(before);
  });

  it("drops the local collaborative stores of the pages a page read evicted, not their offline copies", async () => {
    for (const id of ["p-8", "p-9"]) {
      const local = await openLocalDoc(id);
      local.doc.getText("t").insert(0, id);
      await local.close();
      stampLocalCollabAccess(id);
      await saveOfflineBody(id, { type: "doc" });
    }
    // The ids a creation's cache write answers are not looked at.
    standin.overrides.cache_page = () => ["p-8"];
    await client.createPage("ws-1", { title: "New" });
    await settle();
    expect(hasLocalCollabState("p-8")).toBe(true);

    standin.overrides.cache_page = () => ["p-8", "p-9"];
    await client.getPage("p-1");
    await vi.waitFor(async () => expect((await indexedDB.databases()).map((d) => d.name)).not.toContain("tamri-page-p-9"));
    expect((await indexedDB.databases()).map((d) => d.name)).not.toContain("tamri-page-p-8");
    expect([hasLocalCollabState("p-8"), hasLocalCollabState("p-9")]).toEqual([false, false]);
    expect(await readOfflineBody("p-9")).not.toBeNull();
  });

  it("a page read tells the prefetch planner and marks the page viewed; a failing mark only warns", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    standin.overrides.mark_page_viewed = () => Promise.reject("page_id is required");
    const foreground = vi.spyOn(client.prefetch, "notifyForegroundPage");
    await client.getPage("p-2");
    await settle();
    expect(foreground).toHaveBeenCalledWith("p-2");
    expect(called(standin, "mark_page_viewed")[0].args).toEqual({ page_id: "p-2" });
    expect(warn).toHaveBeenCalledWith("[DesktopApiClient] mark_page_viewed failed:", expect.any(Error));
  });

  it("keeps the session offline: me answers from the cached user", async () => {
    await client.me();
    await settle();
    connectivity.setOnline(false);
    const user = (await client.me()) as { id: string; email: string };
    expect(user).toMatchObject({ id: "u-ada", email: "ada@example.com" });
  });
});

describe("offline-capable writes", () => {
  it("a write that fails in transport becomes a local edit with a new id and the cached user", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    await client.me();
    await settle();
    standin.overrides.check_server_reachable = () => false;
    server.addRule({ method: "POST", path: "/api/v1/workspaces/ws-1/pages", drop: true });
    const page = (await client.createPage("ws-1", { title: "Draft", content: { x: 1 }, page_type: "database" })) as {
      id: string;
    };
    const [local] = called(standin, "create_page_locally");
    expect(local.args).toEqual({
      page_id: page.id,
      workspace_id: "ws-1",
      title: "Draft",
      icon: "",
      parent_id: null,
      created_by: "u-ada",
    });
    expect(page.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(connectivity.isOnline()).toBe(false);
  });

  it("a gateway error on a write reaches the caller and makes no local edit", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    server.addRule({ method: "PATCH", path: "/api/v1/pages/p-1", status: 503 });
    await expect(client.updatePage("p-1", { title: "x" })).rejects.toBeInstanceOf(HttpError);
    expect(called(standin, "update_page_locally")).toHaveLength(0);
  });

  it("offline without a cached user the creator is empty", async () => {
    connectivity.setOnline(false);
    await client.createPage("ws-1", { title: "T" });
    expect(called(standin, "create_page_locally")[0].args.created_by).toBe("");
  });

  it("logout clears the local cache after the base logout", async () => {
    await client.logout();
    await settle();
    expect(called(standin, "clear_local_cache")).toHaveLength(1);
    expect(client.getToken()).toBeNull();
  });
});

describe("connectivity", () => {
  it("probes once at start, sets the server URL once, and the offline event needs no probe", async () => {
    connectivity.startConnectivityMonitor("http://elsewhere");
    expect(called(standin, "set_server_url")).toHaveLength(0); // the monitor already runs for this page

    const seen: boolean[] = [];
    connectivity.onConnectivityChange((v) => seen.push(v));
    window.dispatchEvent(new Event("offline"));
    expect(connectivity.isOnline()).toBe(false);
    expect(called(standin, "check_server_reachable")).toHaveLength(0);

    standin.overrides.check_server_reachable = () => false;
    window.dispatchEvent(new Event("online"));
    await settle();
    expect(connectivity.isOnline()).toBe(false);

    delete standin.overrides.check_server_reachable;
    connectivity.markOffline(); // already offline: no listener call, but a probe
    await vi.waitFor(() => expect(connectivity.isOnline()).toBe(true));
    expect(seen).toEqual([false, true]);
  });
});

function queueOf(statuses: string[]) {
  statuses.forEach((status, index) => {
    const entry = (standin as QueueingStandIn).enqueue("updatePage", "page", `p-${index}`, { title: "t" });
    entry.status = status;
  });
}

describe("this device's local data", () => {
  it.each([
    [[], 0],
    [["pending", "pending"], 2],
    [["pending", "failed", "conflict"], 3],
    [["conflict"], 1],
  ])("counts unsent changes as pending plus failed and conflicted entries (%j)", async (statuses, count) => {
    queueOf(statuses);
    await expect(client.unsentChangeCount()).resolves.toBe(count);
  });

  it("counts the signed-in user's pages whose text the service has not received", async () => {
    queueOf(["pending", "conflict"]);
    await loadUnsentPages();
    setUnsentOwner("u-grace");
    markPageUnsent("p-7");
    setUnsentOwner("u-ada");
    markPageUnsent("p-1");
    markPageUnsent("p-2");
    await expect(client.unsentChangeCount()).resolves.toBe(4);
  });

  it("a confirmed sign-out drops the user's unsent page text from delivery, not another user's", async () => {
    await loadUnsentPages();
    setUnsentOwner("u-grace");
    markPageUnsent("p-7");
    setUnsentOwner("u-ada");
    markPageUnsent("p-1");
    // A session that merely ends keeps it.
    await client.logout();
    expect([hasUnsentUpdates("p-1"), hasUnsentUpdates("p-7")]).toEqual([true, true]);
    client.forgetUnsentPageText();
    expect([hasUnsentUpdates("p-1"), hasUnsentUpdates("p-7")]).toEqual([false, true]);
  });

  it("a failing count rejects, so the caller can warn without a number", async () => {
    standin.overrides.get_sync_queue_count = () => Promise.reject("database is locked");
    await expect(client.unsentChangeCount()).rejects.toThrow("database is locked");
  });

  it("clearing empties the local cache and has the native side count the queue again", async () => {
    queueOf(["pending", "failed"]);
    const statuses: unknown[] = [];
    const { listen } = await import("../../native/event");
    await listen("sync-status", (event) => statuses.push(event.payload));
    await client.clearLocalData();
    await settle();
    expect(called(standin, "clear_local_cache")).toHaveLength(1);
    expect(called(standin, "report_replay_outcome")[0].args).toEqual({ outcome: { synced: 0, failed: 0, conflicts: 0 } });
    expect(statuses.at(-1)).toEqual({ status: "synced", pending: 0, failed: 0, conflicts: 0 });
    await expect(client.unsentChangeCount()).resolves.toBe(0);
  });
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
    const serverRead = vi.spyOn(ApiClient.prototype, "getPage");
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    try {
      client.refreshPageRecordLater("p-1", 30);
      vi.advanceTimersByTime(30);
      expect(vi.getTimerCount()).toBe(0);
    } finally {
      vi.useRealTimers();
    }
    expect(serverRead).not.toHaveBeenCalled();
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
  client.refreshAfterConflict({ id: 1, operation: "updatePage", entity_type: "page", entity_id: "p-1", payload: "{}" }, {});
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
    ["row", entry("updateRow", "row", "r-1", { database_id: "d-1" }), "/api/v1/databases/d-1/rows", "cache_database_rows"],
    ["property", entry("updateProperty", "property", "pr-1", { database_id: "d-1" }), "/api/v1/databases/d-1", "cache_database"],
    ["favorite", entry("removeFavorite", "favorite", "f-1", { page_id: "p-1" }), "/api/v1/favorites", "cache_favorites"],
  ])("a %s is made clean and read from the server into the cache", async (_kind, dropped, path, command) => {
    server.addRule({ method: "GET", path: "/api/v1/databases/d-1/rows", status: 200, body: [] });
    server.addRule({ method: "GET", path: "/api/v1/databases/d-1", status: 200, body: { id: "d-1", workspace_id: "ws-1" } });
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
    expect(called(standin, "cache_database_row")[0].args).toEqual({ database_id: row.database_id, row: expect.objectContaining({ id: row.id, cells: row.cells }) });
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

describe("unsent local changes over online answers", () => {
  type Titled = { id: string; title: string };
  const titles = (list: Titled[]) => Object.fromEntries(list.map((p) => [p.id, p.title]));

  /** A database with two rows made online, then the given offline edits; back online afterwards. */
  async function offlineEdits() {
    const database = (await client.createDatabase("ws-1", "Tasks")) as { id: string; page_id: string; properties: Array<{ id: string }> };
    const name = database.properties[0].id;
    const first = (await client.createRow(database.id, { [name]: "first" })) as { id: string };
    const second = (await client.createRow(database.id, { [name]: "second" })) as { id: string };
    for (const id of ["p-1", "p-2", database.page_id]) await client.getPage(id);
    await client.listPageSummaries("ws-1");
    await client.listRows(database.id);
    await client.listFavorites();
    await settle();

    connectivity.setOnline(false);
    await client.updatePage("p-1", { title: "Renamed offline" });
    await client.updatePage(database.page_id, { title: "Tasks renamed" });
    await client.deletePage("p-2");
    const created = (await client.createPage("ws-1", { title: "Written offline" })) as { id: string };
    await client.updateRow(database.id, first.id, { [name]: "first, edited" });
    await client.deleteRow(database.id, second.id);
    const third = (await client.createRow(database.id, { [name]: "third" })) as { id: string };
    await client.addFavorite("p-1");
    connectivity.setOnline(true);
    return { database, name, first, second, third, created };
  }

  it("every screen's read shows the local value while the change waits, pending or failed", async () => {
    const { database, name, first, second, third, created } = await offlineEdits();
    // The server still has the old values: the replay has not run (or was answered 503).
    expect(server.data.pages.find((p) => p.id === "p-1")?.title).toBe("Getting started");

    for (const failed of [false, true]) {
      if (failed) for (const e of (standin as QueueingStandIn).queue()) e.status = e.operation === "updatePage" ? "conflict" : "failed";
      server.log.length = 0;
      const summaries = titles((await client.listPageSummaries("ws-1")) as Titled[]);
      expect(summaries).toMatchObject({ "p-1": "Renamed offline", [created.id]: "Written offline", [database.page_id]: "Tasks renamed" });
      expect(summaries).not.toHaveProperty("p-2");
      expect(titles((await client.listPages("ws-1")) as Titled[])).toMatchObject({ "p-1": "Renamed offline" });
      expect(((await client.getPage("p-1")) as Titled).title).toBe("Renamed offline");
      expect(((await client.getDatabase(database.id)) as Titled).title).toBe("Tasks renamed");
      expect(((await client.getDatabaseByPage(database.page_id)) as Titled).title).toBe("Tasks renamed");
      const hits = (await client.searchPages("ws-1", "started")) as Titled[];
      expect(hits.map((h) => h.title)).toEqual(["Renamed offline"]);
      const favorites = (await client.listFavorites()) as Array<{ page_id: string; page_title: string }>;
      expect(favorites.map((f) => [f.page_id, f.page_title])).toEqual([["p-1", "Renamed offline"]]);

      const rows = (await client.listRows(database.id)) as Array<{ id: string; cells: Record<string, unknown> }>;
      expect(rows.map((r) => [r.id, r.cells[name]])).toEqual([
        [first.id, "first, edited"],
        [third.id, "third"],
      ]);
      expect(rows.some((r) => r.id === second.id)).toBe(false);
      // A filtered view's answer is overlaid but gets no locally created rows (they may not match the filter).
      const filtered = (await client.listRows(database.id, { filters: [{ property_id: name, op: "is_not_empty" }] })) as Array<{ id: string }>;
      expect(filtered.map((r) => r.id)).not.toContain(third.id);
      // Every read went to the server: the overlay changes what is shown, not where it is read.
      expect(server.log.some((r) => r.method === "GET" && r.path === "/api/v1/pages/p-1")).toBe(true);
    }
  });

  it("overlays only the fields the unsent change set, and nothing once the queue is empty", async () => {
    const { database, name, first } = await offlineEdits();
    // Someone else changes the page's icon and another cell of the edited row on the server meanwhile.
    server.data.pages.find((p) => p.id === "p-1")!.icon = "🚀";
    const serverRows = server.data.rows as Array<{ id: string; cells: Record<string, unknown> }>;
    const serverRow = serverRows.find((r) => r.id === first.id)!;
    serverRow.cells = { ...serverRow.cells, other: "theirs" };
    const page = (await client.getPage("p-1")) as { title: string; icon: string };
    expect(page).toMatchObject({ title: "Renamed offline", icon: "🚀" });
    const row = ((await client.listRows(database.id)) as Array<{ id: string; cells: Record<string, unknown> }>).find((r) => r.id === first.id);
    expect(row?.cells).toMatchObject({ [name]: "first, edited", other: "theirs" });

    // Delivered (the queue is empty): the server's answer is shown as it is.
    (standin as QueueingStandIn).queue().length = 0;
    expect(((await client.getPage("p-1")) as Titled).title).toBe("Getting started");
  });

  it("a failing listing of unsent changes only warns and shows the server's answer", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    standin.overrides.get_unsent_sync_entries = () => Promise.reject("database is locked");
    expect(((await client.getPage("p-1")) as Titled).title).toBe("Getting started");
    expect(warn).toHaveBeenCalledWith("[DesktopApiClient] getPage: could not show unsent local changes:", expect.anything());
  });
});

describe("signing in again after the server ended the session", () => {
  /** Ada's device with one change waiting, and the server having forgotten her session. */
  async function endedSession() {
    vi.spyOn(console, "error").mockImplementation(() => {});
    await client.me();
    await client.getPage("p-1");
    await settle();
    connectivity.setOnline(false);
    await client.updatePage("p-1", { title: "Kept through the sign-in" });
    connectivity.setOnline(true);
    server.forgetSessions();
    await expect(client.me()).rejects.toMatchObject({ status: 401 });
    expect(client.hasRefreshToken()).toBe(false);
    standin.calls.length = 0;
  }

  it("as the same user keeps the cache and the queue and sends the waiting change at once", async () => {
    await endedSession();
    await client.login("ada@example.com", "password123");
    await vi.waitFor(() => expect(server.data.pages.find((p) => p.id === "p-1")?.title).toBe("Kept through the sign-in"));
    await vi.waitFor(() => expect((standin as QueueingStandIn).queue()).toEqual([]));
    await vi.waitFor(() => expect(client._replayInProgress).toBe(false));
    expect(called(standin, "clear_local_cache")).toHaveLength(0);
  });

  it("as another user empties the device before the sign-in answers; nothing of the first user is sent", async () => {
    await endedSession();
    const answer = await client.login("grace@example.com", "password123");
    expect(answer.user?.email).toBe("grace@example.com");
    expect(called(standin, "clear_local_cache")).toHaveLength(1);
    expect((standin as QueueingStandIn).queue()).toEqual([]);
    await settle(100);
    expect(server.data.pages.find((p) => p.id === "p-1")?.title).toBe("Getting started");
  });

  it("as another user drops the first user's unsent page text with its store and offline copy", async () => {
    await endedSession();
    setUnsentOwner("u-ada");
    await loadUnsentPages();
    const local = await openLocalDoc("p-2");
    local.doc.getText("t").insert(0, "Ada's unsent words");
    await local.close();
    stampLocalCollabAccess("p-2");
    await saveOfflineBody("p-2", { type: "doc", content: [] });
    markPageUnsent("p-2");
    vi.spyOn(console, "info").mockImplementation(() => {});
    await client.login("grace@example.com", "password123");
    expect(hasUnsentUpdates("p-2")).toBe(false);
    expect(hasLocalCollabState("p-2")).toBe(false);
    expect(await readOfflineBody("p-2")).toBeNull();
    await vi.waitFor(async () => expect((await indexedDB.databases()).map((d) => d.name)).not.toContain("tamri-page-p-2"));
  });

  it("a device that cannot be emptied refuses the other user's sign-in and keeps no token", async () => {
    await endedSession();
    vi.spyOn(console, "info").mockImplementation(() => {});
    standin.overrides.clear_local_cache = () => Promise.reject("database is locked");
    await expect(client.login("grace@example.com", "password123")).rejects.toThrow("database is locked");
    expect(client.getToken()).toBeNull();
    expect((standin as QueueingStandIn).queue()).toHaveLength(1);
  });
});
