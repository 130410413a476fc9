import "fake-indexeddb/auto";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import * as Y from "yjs";
import { HttpError, RequestAbortedError } from "../api/errors";
import { startServer, type TestServer } from "../../test/server";
import { called, installStandIn, settle, type QueueingStandIn } from "../../test/bridge";
import { PREFETCH_PASS_EVENT, DesktopApiClient } from "./DesktopApiClient";
import * as connectivity from "./connectivity";
import { bytesToBase64 } from "./files";
import { loadInvoke } from "./invoke";
import { resetCachedFileMapForTests, resolveOfflineFileUrl } from "./offlineFileUrls";
import { hasLocalCollabState, openLocalDoc } from "./localStores";
import {
  createPrefetchScheduler,
  prefetchCollabState,
  prefetchDatabaseBundle,
  selectPrefetchTargets,
  type PrefetchCandidate,
  type PrefetchDeps,
  type PrefetchPassResult,
  type PrefetchSummary,
} from "./prefetch";

const candidate = (id: string, fields: Partial<PrefetchCandidate> = {}): PrefetchCandidate => ({
  id,
  has_content: false,
  content_bytes: 0,
  yjs_state_bytes: 0,
  db_bytes: 0,
  cached_for: null,
  last_viewed_at: null,
  page_type: "document",
  dirty: false,
  prefetch_attempts: 0,
  prefetch_failed_at: null,
  ...fields,
});
const summary = (id: string, fields: Partial<PrefetchSummary> = {}): PrefetchSummary => ({
  id,
  content_bytes: 100,
  has_collab_doc: false,
  page_type: "document",
  updated_at: "2026-01-01T00:00:00Z",
  ...fields,
});
const NOW = Date.parse("2026-03-01T12:00:00Z");
const select = (
  summaries: PrefetchSummary[],
  candidates: PrefetchCandidate[],
  headroomBytes = 1e9,
  stamped: string[] = [],
) =>
  selectPrefetchTargets(summaries, candidates, {
    headroomBytes,
    now: NOW,
    hasLocalCollabState: (id) => stamped.includes(id),
  });

describe("target selection", () => {
  it("orders viewed pages first (most recent first), ties and unviewed pages by the newest update", () => {
    const targets = select(
      [
        summary("never-old", { updated_at: "2026-01-01" }),
        summary("viewed-old", { updated_at: "2026-01-05" }),
        summary("never-new", { updated_at: "2026-02-01" }),
        summary("viewed-tie-a", { updated_at: "2026-01-02" }),
        summary("viewed-tie-b", { updated_at: "2026-01-03" }),
        summary("never-new-twin", { updated_at: "2026-02-01" }),
      ],
      [
        candidate("viewed-old", { last_viewed_at: "2026-02-01 10:00:00" }),
        candidate("viewed-tie-a", { last_viewed_at: "2026-02-20 10:00:00" }),
        candidate("viewed-tie-b", { last_viewed_at: "2026-02-20 10:00:00" }),
      ],
    );
    expect(targets.map((t) => t.pageId)).toEqual([
      "viewed-tie-b",
      "viewed-tie-a",
      "viewed-old",
      "never-new",
      "never-new-twin",
      "never-old",
    ]);
  });

  it("fills the headroom greedily: a page that does not fit is passed over, smaller later ones are taken", () => {
    const targets = select(
      [
        summary("a", { content_bytes: 600 }),
        summary("big", { content_bytes: 500 }),
        summary("c", { content_bytes: 300 }),
        summary("d", { content_bytes: 100 }),
      ],
      [],
      1000,
    );
    expect(targets.map((t) => t.pageId)).toEqual(["a", "c", "d"]);
  });

  it("with no headroom still takes pages that need nothing counted (an empty database, collaborative state only)", () => {
    const targets = select(
      [
        summary("db", { content_bytes: 0, page_type: "database" }),
        summary("collab", { content_bytes: 0, has_collab_doc: true }),
        summary("body", { content_bytes: 1 }),
      ],
      [],
      0,
    );
    expect(targets).toEqual([
      { pageId: "db", estimatedBytes: 0, needsContent: false, needsCollabState: false, needsDatabaseBundle: true },
      { pageId: "collab", estimatedBytes: 0, needsContent: false, needsCollabState: true, needsDatabaseBundle: false },
    ]);
  });

  it.each([
    ["a dirty local page, even when the server has a newer version", candidate("p", { dirty: true }), [], false],
    ["a current body", candidate("p", { has_content: true, cached_for: "2026-01-01T00:00:00Z" }), [], false],
    ["a body of an older version", candidate("p", { has_content: true, cached_for: "2025-12-01T00:00:00Z" }), [], true],
    ["a failure 10 minutes ago", candidate("p", { prefetch_failed_at: "2026-03-01 11:50:00" }), [], false],
    ["a failure 31 minutes ago", candidate("p", { prefetch_failed_at: "2026-03-01 11:29:00" }), [], true],
    ["an unreadable failure time", candidate("p", { prefetch_failed_at: "yesterday" }), [], true],
    ["no cached row at all", null, [], true],
  ])("%s", (_what, row, stamped, selected) => {
    expect(select([summary("p")], row ? [row] : [], 1e9, stamped)).toHaveLength(selected ? 1 : 0);
  });

  it("a current body whose collaborative document has no stamp is fetched for the state alone, estimated at the body size", () => {
    const rows = [candidate("p", { has_content: true, cached_for: "2026-01-01T00:00:00Z", db_bytes: 0 })];
    expect(select([summary("p", { has_collab_doc: true, content_bytes: 4000 })], rows)).toEqual([
      { pageId: "p", estimatedBytes: 4000, needsContent: false, needsCollabState: true, needsDatabaseBundle: false },
    ]);
    expect(select([summary("p", { has_collab_doc: true })], rows, 1e9, ["p"])).toEqual([]);
    expect(
      select(
        [summary("p", { page_type: "database" })],
        [candidate("p", { has_content: true, cached_for: "2026-01-01T00:00:00Z", db_bytes: 10 })],
      ),
    ).toEqual([]);
  });
});

// ---- the scheduler, against a scripted server and native side ----

interface Rig {
  deps: PrefetchDeps;
  invoked: Array<{ command: string; args: Record<string, unknown> }>;
  requested: string[];
  results: PrefetchPassResult[];
  state: { online: boolean; replay: boolean; quality: "good" | "weak"; headroom: number };
  pageAnswers: Map<string, () => Promise<unknown>>;
  evictOn: Map<string, string[]>;
  dropped: string[];
}

function rig(candidates: PrefetchCandidate[] = []): Rig {
  const r: Rig = {
    invoked: [],
    requested: [],
    results: [],
    state: { online: true, replay: false, quality: "good", headroom: 52_428_800 },
    pageAnswers: new Map(),
    evictOn: new Map(),
    dropped: [],
    deps: undefined as unknown as PrefetchDeps,
  };
  const abortable = <T>(signal: AbortSignal | undefined, value: () => Promise<T>): Promise<T> =>
    new Promise((resolve, reject) => {
      if (signal?.aborted) return reject(new RequestAbortedError());
      signal?.addEventListener("abort", () => reject(new RequestAbortedError()), { once: true });
      // Every answer takes 100 ms, so a pass can be interrupted mid-page.
      setTimeout(() => value().then(resolve, reject), 100);
    });
  r.deps = {
    request: (path, init) => {
      r.requested.push(path);
      const id = path.split("/")[4];
      const answer =
        r.pageAnswers.get(id) ?? (async () => ({ id, content: { type: "doc", content: [] }, updated_at: "u" }));
      return abortable(init?.signal, answer);
    },
    invoke: (async (command: string, args: Record<string, unknown> = {}) => {
      r.invoked.push({ command, args });
      if (command === "get_page_cache_headroom") return r.state.headroom;
      if (command === "get_prefetch_candidates") return candidates;
      if (command === "cache_page") return r.evictOn.get((args.page as { id: string }).id) ?? [];
      return null;
    }) as PrefetchDeps["invoke"],
    isOnline: () => r.state.online,
    isReplayInProgress: () => r.state.replay,
    linkQuality: () => r.state.quality,
    sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    now: () => Date.now(),
    fetchFile: () => Promise.reject(new Error("no files here")),
    dropLocalYjs: (id) => r.dropped.push(id),
    hasLocalCollabState: () => false,
    onPassEnd: (result) => r.results.push(result),
  };
  return r;
}

const pageSummaries = (n: number, bytes = 100) =>
  Array.from({ length: n }, (_, i) => summary(`p${i}`, { content_bytes: bytes }));
const fetchedPages = (r: Rig) =>
  r.requested.filter((p) => /^\/api\/v1\/pages\/[^/]+$/.test(p)).map((p) => p.split("/")[4]);

describe("the scheduler", () => {
  beforeEach(() => vi.useFakeTimers({ now: NOW }));
  afterEach(() => vi.useRealTimers());

  it("runs a pass 500 ms after new summaries, caching each page body without touching the queue or the viewed state", async () => {
    const r = rig();
    const scheduler = createPrefetchScheduler(r.deps);
    scheduler.notifyWorkspaceSummaries("ws-1", pageSummaries(3));
    await vi.advanceTimersByTimeAsync(499);
    expect(r.invoked).toEqual([]);
    await vi.advanceTimersByTimeAsync(3 * 350 + 10);
    expect(r.results).toEqual([
      {
        fetched: 3,
        bytes: 3 * JSON.stringify({ id: "p0", content: { type: "doc", content: [] }, updated_at: "u" }).length,
        skipped: 0,
        evicted: [],
        stoppedBecause: "done",
      },
    ]);
    expect(fetchedPages(r)).toEqual(["p0", "p1", "p2"]);
    expect(new Set(r.invoked.map((c) => c.command))).toEqual(
      new Set(["get_page_cache_headroom", "get_prefetch_candidates", "cache_page"]),
    );
    scheduler.stop();
  });

  it("a foreground page aborts the pass working on another page; the next pass comes 3 s later", async () => {
    const r = rig();
    const scheduler = createPrefetchScheduler(r.deps);
    scheduler.notifyWorkspaceSummaries("ws-1", pageSummaries(3));
    await vi.advanceTimersByTimeAsync(550); // the pass is fetching p0
    scheduler.notifyForegroundPage("elsewhere");
    await vi.advanceTimersByTimeAsync(10);
    expect(r.results.at(-1)).toMatchObject({ fetched: 0, stoppedBecause: "preempted" });
    await vi.advanceTimersByTimeAsync(2900);
    expect(r.results).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(200);
    expect(r.requested.length).toBeGreaterThan(1);
    scheduler.stop();
  });

  it("the page in progress, or any page during the pause between pages, does not abort, but postpones the next pass", async () => {
    const r = rig();
    const scheduler = createPrefetchScheduler(r.deps);
    scheduler.notifyWorkspaceSummaries("ws-1", pageSummaries(2));
    await vi.advanceTimersByTimeAsync(550);
    scheduler.notifyForegroundPage("p0"); // the page the pass is fetching
    await vi.advanceTimersByTimeAsync(100); // p0 done, now in the 250 ms pause
    scheduler.notifyForegroundPage("elsewhere");
    await vi.advanceTimersByTimeAsync(600);
    expect(r.results.at(-1)).toMatchObject({ fetched: 2, stoppedBecause: "done" });
    // The notifications scheduled a pass 3 s after the last one; it finds nothing left to fetch here too.
    const before = r.invoked.length;
    await vi.advanceTimersByTimeAsync(2000);
    expect(r.invoked.length).toBe(before);
    await vi.advanceTimersByTimeAsync(1000);
    expect(r.invoked.length).toBeGreaterThan(before);
    scheduler.stop();
  });

  it("stops at 60 pages, or once 2 MiB are fetched", async () => {
    const r = rig();
    const scheduler = createPrefetchScheduler(r.deps);
    scheduler.notifyWorkspaceSummaries("ws-1", pageSummaries(70));
    await vi.advanceTimersByTimeAsync(500 + 61 * 350);
    expect(r.results[0]).toMatchObject({ fetched: 60, skipped: 0, stoppedBecause: "ceiling" });
    scheduler.stop();

    const big = rig();
    const body = "x".repeat(1_000_000);
    for (let i = 0; i < 5; i++) big.pageAnswers.set(`p${i}`, async () => ({ id: `p${i}`, content: { body } }));
    const second = createPrefetchScheduler(big.deps);
    second.notifyWorkspaceSummaries("ws-1", pageSummaries(5, 10));
    await vi.advanceTimersByTimeAsync(500 + 5 * 350);
    // The mark is tested before each page, so the third page passes it.
    expect(big.results[0]).toMatchObject({ fetched: 3, stoppedBecause: "ceiling" });
    second.stop();
  });

  it.each([
    ["offline", { online: false }],
    ["replay", { replay: true }],
    ["weak-link", { quality: "weak" as const }],
  ])("the gate ends a pass with %s", async (reason, state) => {
    const r = rig();
    Object.assign(r.state, state);
    const scheduler = createPrefetchScheduler(r.deps);
    await expect(scheduler.runPrefetchPass()).resolves.toEqual({
      fetched: 0,
      bytes: 0,
      skipped: 0,
      evicted: [],
      stoppedBecause: reason,
    });
    expect(r.invoked).toEqual([]);
    scheduler.stop();
  });

  it("going offline or a replay starting aborts the running pass", async () => {
    const r = rig();
    const scheduler = createPrefetchScheduler(r.deps);
    scheduler.notifyWorkspaceSummaries("ws-1", pageSummaries(3));
    await vi.advanceTimersByTimeAsync(550);
    r.state.online = false;
    scheduler.notifyOffline();
    await vi.advanceTimersByTimeAsync(10);
    expect(r.results.at(-1)!.stoppedBecause).toBe("preempted");
    r.state.online = true;
    scheduler.notifyOnline();
    await vi.advanceTimersByTimeAsync(550);
    r.state.replay = true;
    scheduler.notifyReplayStarted();
    await vi.advanceTimersByTimeAsync(10);
    expect(r.results.at(-1)!.stoppedBecause).toBe("preempted");
    r.state.replay = false;
    scheduler.notifyReplayFinished();
    await vi.advanceTimersByTimeAsync(500 + 3 * 350);
    expect(r.results.at(-1)).toMatchObject({ stoppedBecause: "done", fetched: 3 });
    scheduler.stop();
  });

  it("records a failed page and goes on; pages evicted meanwhile lose their local store whatever the page's outcome", async () => {
    const r = rig();
    r.pageAnswers.set("p0", async () => {
      throw new HttpError(500, "boom");
    });
    r.evictOn.set("p1", ["old-a", "old-b"]);
    // p1's body is cached (evicting two pages), then its collaborative state fails.
    r.pageAnswers.set("collab-state", async () => {
      throw new HttpError(500, "no state");
    });
    const summaries = [summary("p0"), summary("p1", { has_collab_doc: true }), summary("p2")];
    const deps = {
      ...r.deps,
      request: (path: string, init?: { signal?: AbortSignal }) =>
        r.deps.request(path.endsWith("/collab-state") ? "/api/v1/pages/collab-state" : path, init),
    };
    const scheduler = createPrefetchScheduler(deps);
    scheduler.notifyWorkspaceSummaries("ws-1", summaries);
    await vi.advanceTimersByTimeAsync(500 + 3 * 450);
    expect(r.results[0]).toEqual({
      fetched: 1,
      bytes: expect.any(Number),
      skipped: 2,
      evicted: ["old-a", "old-b"],
      stoppedBecause: "done",
    });
    expect(r.dropped).toEqual(["old-a", "old-b"]);
    expect(r.invoked.filter((c) => c.command === "record_prefetch_failure").map((c) => c.args)).toEqual([
      { page_id: "p0", error: "boom" },
      { page_id: "p1", error: "no state" },
    ]);
    scheduler.stop();
  });

  it("a failing read of the cache state ends the pass with an error and visits no further workspace", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const r = rig();
    const invoke = r.deps.invoke;
    r.deps.invoke = (async (command: string, args?: Record<string, unknown>) => {
      if (command === "get_prefetch_candidates") throw new Error("database is locked");
      return invoke(command, args);
    }) as PrefetchDeps["invoke"];
    const scheduler = createPrefetchScheduler(r.deps);
    scheduler.notifyWorkspaceSummaries("ws-1", pageSummaries(1));
    scheduler.notifyWorkspaceSummaries("ws-2", pageSummaries(1));
    await vi.advanceTimersByTimeAsync(600);
    expect(r.results[0].stoppedBecause).toBe("error");
    expect(warn).toHaveBeenCalledWith("[pagePrefetch] could not read the local cache state:", expect.any(Error));
    expect(r.invoked.filter((c) => c.command === "get_page_cache_headroom")).toHaveLength(1);
    scheduler.stop();
  });

  it("a pass asked for while one runs does nothing; the periodic re-run picks the work up every minute", async () => {
    const r = rig();
    const scheduler = createPrefetchScheduler(r.deps);
    scheduler.notifyWorkspaceSummaries("ws-1", pageSummaries(3));
    await vi.advanceTimersByTimeAsync(550);
    await expect(scheduler.runPrefetchPass()).resolves.toMatchObject({ fetched: 0, stoppedBecause: "done" });
    await vi.advanceTimersByTimeAsync(3 * 350);
    expect(r.results).toHaveLength(1);
    // Each re-run fetches the three pages again (this scripted cache never keeps them): about 1.1 s.
    await vi.advanceTimersByTimeAsync(61_100);
    expect(r.results).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(r.results).toHaveLength(3);
    scheduler.stop();
    await vi.advanceTimersByTimeAsync(120_000);
    expect(r.results).toHaveLength(3);
    // Stopped: notifications schedule nothing until it comes online again.
    scheduler.notifyWorkspaceSummaries("ws-1", pageSummaries(1));
    await vi.advanceTimersByTimeAsync(1000);
    expect(r.results).toHaveLength(3);
  });
});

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
