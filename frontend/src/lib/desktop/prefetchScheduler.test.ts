// The prefetch scheduler against a scripted server and native side: when passes run, what ends or
// aborts them, the ceilings of a pass, and failures recorded page by page.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { HttpError, RequestAbortedError } from "../api/errors";
import { NOW, summary } from "../../test/prefetch";
import {
  createPrefetchScheduler,
  type PrefetchCandidate,
  type PrefetchDeps,
  type PrefetchPassResult,
} from "./prefetch";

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
