// What a prefetch pass stores for one page (its collaborative state, a database page's bundle), and the
// desktop client's planner filling the caches from the local workspace server.
import "fake-indexeddb/auto";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import * as Y from "yjs";
import { startServer, type TestServer } from "../../test/server";
import { called, installStandIn, settle, type QueueingStandIn } from "../../test/bridge";
import { PREFETCH_PASS_EVENT, DesktopApiClient } from "./DesktopApiClient";
import * as connectivity from "./connectivity";
import { bytesToBase64 } from "./files";
import { loadInvoke } from "./invoke";
import { resetCachedFileMapForTests, resolveOfflineFileUrl } from "./offlineFileUrls";
import { hasLocalCollabState, openLocalDoc } from "./localStores";
import { prefetchCollabState, prefetchDatabaseBundle, type PrefetchDeps, type PrefetchPassResult } from "./prefetch";

describe("the collaborative state of a page", () => {
  function serverState(text: string): Uint8Array {
    const doc = new Y.Doc();
    doc.getText("t").insert(0, text);
    return Y.encodeStateAsUpdate(doc);
  }

  it("is applied to the page's local store, stamped and its size reported", async () => {
    const state = serverState("from the server");
    const recorded: Array<[string, number]> = [];
    const result = await prefetchCollabState(
      "page-a",
      {
        fetchState: async () => ({ state: bytesToBase64(state) }),
        recordBytes: async (id, bytes) => recorded.push([id, bytes]),
        openLocalDoc,
      },
      new AbortController().signal,
    );
    expect(result).toEqual({ status: "applied", bytes: state.byteLength });
    expect(recorded).toEqual([["page-a", state.byteLength]]);
    expect(hasLocalCollabState("page-a")).toBe(true);
    const local = await openLocalDoc("page-a");
    expect(local.doc.getText("t").toString()).toBe("from the server");
    local.close();
  });

  it.each([
    ["an empty state", { state: "" }, "absent"],
    ["no state", {}, "absent"],
    ["malformed base64", { state: "not base64!" }, "error"],
  ])("%s gives %s and no stamp", async (_what, answer, status) => {
    localStorage.clear();
    const result = await prefetchCollabState(
      "page-b",
      { fetchState: async () => answer, recordBytes: async () => null, openLocalDoc },
      new AbortController().signal,
    );
    expect(result.status).toBe(status);
    expect(hasLocalCollabState("page-b")).toBe(false);
  });

  it("a size report that fails only warns", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const result = await prefetchCollabState(
      "page-c",
      {
        fetchState: async () => ({ state: bytesToBase64(serverState("x")) }),
        recordBytes: () => Promise.reject(new Error("nope")),
        openLocalDoc,
      },
      new AbortController().signal,
    );
    expect(result.status).toBe("applied");
    expect(warn).toHaveBeenCalledWith("[collabPrefetch] failed to record Yjs size:", expect.any(Error));
    expect(
      await prefetchCollabState(
        "",
        { fetchState: async () => ({}), recordBytes: async () => null, openLocalDoc },
        new AbortController().signal,
      ),
    ).toMatchObject({ status: "error" });
  });
});

describe("a database page's bundle", () => {
  it("caches the database and its first 500 rows, and reports their size; a failing report is ignored", async () => {
    const rows = Array.from({ length: 600 }, (_, i) => ({ id: `r${i}`, cells: {}, position: i }));
    const database = { id: "db-1", page_id: "p-db", properties: [], views: [] };
    const invoked: Array<[string, Record<string, unknown>]> = [];
    const size = await prefetchDatabaseBundle(
      {
        request: async (path) => (path.endsWith("/database") ? database : rows),
        invoke: (async (command: string, args: Record<string, unknown>) => {
          invoked.push([command, args]);
          if (command === "record_db_bytes") throw new Error("no such page");
          return null;
        }) as PrefetchDeps["invoke"],
      },
      "p-db",
      new AbortController().signal,
    );
    const kept = rows.slice(0, 500);
    expect(size).toBe(JSON.stringify(database).length + JSON.stringify(kept).length);
    expect(invoked).toEqual([
      ["cache_database", { database }],
      ["cache_database_rows", { database_id: "db-1", rows: kept }],
      ["record_db_bytes", { page_id: "p-db", bytes: size }],
    ]);
  });
});

describe("the desktop client's planner against the local server", () => {
  let server: TestServer;
  beforeAll(async () => {
    server = await startServer();
  });
  afterAll(() => server.close());

  it("fills the caches for the pages of summaries read online: bodies, their images and collaborative states", async () => {
    localStorage.clear();
    connectivity.resetConnectivityForTests();
    resetCachedFileMapForTests();
    const standin = installStandIn() as QueueingStandIn;
    const data = server.data;
    const imageUrl = `${server.url}/api/v1/files/img-1/content`;
    data.files.push({
      id: "img-1",
      workspace_id: "ws-1",
      filename: "a.png",
      content_type: "image/png",
      size_bytes: 3,
      url: "/api/v1/files/img-1/content",
      created_by: "u-ada",
      created_at: "2026-01-01T00:00:00Z",
      bytes: Buffer.from([1, 2, 3]),
    });
    data.pages[0].content = { type: "doc", content: [{ type: "image", attrs: { src: imageUrl } }] };
    data.pages[1].has_collab_doc = true;
    const doc = new Y.Doc();
    doc.getText("t").insert(0, "collaborative");
    data.collabDocs = { ...data.collabDocs, "p-2": Y.encodeStateAsUpdate(doc) };

    const client = new DesktopApiClient({ baseUrl: server.url });
    await client.login("ada@example.com", "password123");
    const passEnded = new Promise<{ result: PrefetchPassResult }>((resolve) =>
      window.addEventListener(PREFETCH_PASS_EVENT, (e) => resolve((e as CustomEvent).detail), { once: true }),
    );
    await client.listPageSummaries("ws-1");
    const { result } = await passEnded;
    expect(result).toMatchObject({ fetched: 2, skipped: 0, stoppedBecause: "done" });

    const invoke = await loadInvoke();
    const cached = await invoke<{ content: unknown }>("get_cached_page", { page_id: "p-1" });
    expect(cached.content).toEqual(data.pages[0].content);
    expect(await invoke("list_cached_file_urls")).toEqual([
      { server_url: imageUrl, local_url: "tamri-local://localhost/img-1.png" },
    ]);
    expect(hasLocalCollabState("p-2")).toBe(true);
    expect(called(standin, "record_yjs_state_bytes")[0].args).toEqual({
      page_id: "p-2",
      bytes: data.collabDocs["p-2"].byteLength,
    });
    // Nothing of it is a user's action: no queue entry, no page marked viewed.
    expect(standin.queue()).toEqual([]);
    expect(called(standin, "mark_page_viewed")).toEqual([]);

    connectivity.setOnline(false);
    await settle();
    expect(resolveOfflineFileUrl(imageUrl)).toBe("tamri-local://localhost/img-1.png");
    client.prefetch.stop();
  });
});
