// The desktop client's reads: the server's answer cached and overlaid with unsent changes, the cache's
// answer offline or behind a failing gateway.
import { beforeEach, describe, expect, it, vi } from "vitest";
import { called, settle, type QueueingStandIn, type StandIn } from "../../test/bridge";
import { HttpError } from "../api/errors";
import * as connectivity from "./connectivity";
import {
  hasLocalCollabState,
  openLocalDoc,
  readOfflineBody,
  saveOfflineBody,
  stampLocalCollabAccess,
} from "./localStores";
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
    await vi.waitFor(async () =>
      expect((await indexedDB.databases()).map((d) => d.name)).not.toContain("tamri-page-p-9"),
    );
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

describe("unsent local changes over online answers", () => {
  type Titled = { id: string; title: string };
  const titles = (list: Titled[]) => Object.fromEntries(list.map((p) => [p.id, p.title]));

  /** A database with two rows made online, then the given offline edits; back online afterwards. */
  async function offlineEdits() {
    const database = (await client.createDatabase("ws-1", "Tasks")) as {
      id: string;
      page_id: string;
      properties: Array<{ id: string }>;
    };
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
      if (failed)
        for (const e of (standin as QueueingStandIn).queue())
          e.status = e.operation === "updatePage" ? "conflict" : "failed";
      server.log.length = 0;
      const summaries = titles((await client.listPageSummaries("ws-1")) as Titled[]);
      expect(summaries).toMatchObject({
        "p-1": "Renamed offline",
        [created.id]: "Written offline",
        [database.page_id]: "Tasks renamed",
      });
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
      const filtered = (await client.listRows(database.id, {
        filters: [{ property_id: name, op: "is_not_empty" }],
      })) as Array<{ id: string }>;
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
    const row = ((await client.listRows(database.id)) as Array<{ id: string; cells: Record<string, unknown> }>).find(
      (r) => r.id === first.id,
    );
    expect(row?.cells).toMatchObject({ [name]: "first, edited", other: "theirs" });

    // Delivered (the queue is empty): the server's answer is shown as it is.
    (standin as QueueingStandIn).queue().length = 0;
    expect(((await client.getPage("p-1")) as Titled).title).toBe("Getting started");
  });

  it("a failing listing of unsent changes only warns and shows the server's answer", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    standin.overrides.get_unsent_sync_entries = () => Promise.reject("database is locked");
    expect(((await client.getPage("p-1")) as Titled).title).toBe("Getting started");
    expect(warn).toHaveBeenCalledWith(
      "[DesktopApiClient] getPage: could not show unsent local changes:",
      expect.anything(),
    );
  });
});
