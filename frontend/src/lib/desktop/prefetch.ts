// The prefetch planner: keeps pages readable offline by fetching in the background what the local caches
// lack for the pages the user is likely to open: the page body (native page cache), the files the body
// references (native file cache), the data of database pages (native database cache) and the
// collaborative document state (the page's local store). It runs only while online, outside replay
// passes and on a good link, stays within the native page cache's headroom, and gives way at once to the
// page the user opens. A prefetch never marks a page viewed, never changes the active page and never
// writes to the sync queue.
import type { DatabaseRecord, PageRecord, PageSummaryRecord, RowRecord } from "../api/types";
import { base64ToBytes, prefetchPageFiles, type DownloadedFile } from "./files";
import type { Invoke } from "./invoke";
import {
  dropLocalYjs as dropLocalYjsDefault,
  hasLocalCollabState as hasLocalCollabStateDefault,
  openLocalDoc as openLocalDocDefault,
  stampLocalCollabAccess,
  type LocalDoc,
} from "./localStores";

export const PREFETCH_PAGE_SPACING_MS = 250;
export const PREFETCH_PASS_MAX_BYTES = 2_097_152;
export const PREFETCH_PASS_MAX_PAGES = 60;
export const PREFETCH_SCHEDULE_DELAY_MS = 500;
export const FOREGROUND_QUIET_MS = 3_000;
export const PREFETCH_INTERVAL_MS = 60_000;
export const PREFETCH_FAILURE_BACKOFF_MS = 1_800_000;
export const PREFETCH_MAX_ROWS = 500;

const LOG = "[pagePrefetch]";

export type { PrefetchCandidate } from "../../native/records";
import type { PrefetchCandidate } from "../../native/records";
import { commands } from "../../native/commands";

/** The members of a page summary the selection reads. */
export type PrefetchSummary = Pick<PageSummaryRecord, "id"> &
  Partial<Pick<PageSummaryRecord, "content_bytes" | "has_collab_doc" | "page_type" | "updated_at">>;

export interface PrefetchTarget {
  pageId: string;
  estimatedBytes: number;
  needsContent: boolean;
  needsCollabState: boolean;
  needsDatabaseBundle: boolean;
}

export type PrefetchStop = "done" | "offline" | "replay" | "weak-link" | "error" | "preempted" | "ceiling";

export interface PrefetchPassResult {
  fetched: number;
  bytes: number;
  skipped: number;
  evicted: string[];
  stoppedBecause: PrefetchStop;
}

export type CollabPrefetchResult =
  { status: "applied"; bytes: number } | { status: "absent" } | { status: "error"; error: unknown };

export interface PrefetchDeps {
  request: (path: string, init?: { signal?: AbortSignal }) => Promise<unknown>;
  invoke: Invoke;
  isOnline: () => boolean;
  isReplayInProgress: () => boolean;
  linkQuality: () => "good" | "weak";
  sleep: (ms: number) => Promise<void>;
  now: () => number;
  fetchFile: (url: string, signal: AbortSignal) => Promise<DownloadedFile>;
  dropLocalYjs?: (pageId: string) => void;
  hasLocalCollabState?: (pageId: string) => boolean;
  openLocalDoc?: (pageId: string) => Promise<LocalDoc>;
  /** Told the result and duration of every pass that got past its first check (diagnostics, benchmarks). */
  onPassEnd?: (result: PrefetchPassResult, elapsedMs: number) => void;
}

export interface PrefetchScheduler {
  notifyWorkspaceSummaries(workspaceId: string, summaries: PrefetchSummary[]): void;
  notifyForegroundPage(pageId: string): void;
  notifyOnline(): void;
  notifyOffline(): void;
  notifyReplayStarted(): void;
  notifyReplayFinished(): void;
  stop(): void;
  /** Runs one pass now (what the timers run); answers at once when stopped or a pass is running. */
  runPrefetchPass(): Promise<PrefetchPassResult>;
}

/** The native page cache's time text ("YYYY-MM-DD HH:MM:SS", UTC) in milliseconds, or null. */
function parseCacheTime(text: string): number | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})[ T](\d{2}):(\d{2}):(\d{2})/.exec(text);
  if (!match) return null;
  const [, y, mo, d, h, mi, s] = match.map(Number);
  const time = Date.UTC(y, mo - 1, d, h, mi, s);
  return Number.isFinite(time) ? time : null;
}

interface Ranked extends PrefetchTarget {
  lastViewedAt: string | null;
  updatedAt: string;
}

const compareText = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

/** Which pages a pass fetches, in order, and what each one needs; they fit the headroom by estimate. */
export function selectPrefetchTargets(
  summaries: PrefetchSummary[],
  candidates: PrefetchCandidate[],
  options: { headroomBytes: number; now: number; hasLocalCollabState: (pageId: string) => boolean },
): PrefetchTarget[] {
  const byId = new Map<string, PrefetchCandidate>();
  for (const candidate of candidates) byId.set(candidate.id, candidate);
  const ranked: Ranked[] = [];
  for (const summary of summaries) {
    const candidate = byId.get(summary.id);
    const estimate = typeof summary.content_bytes === "number" ? summary.content_bytes : 0;
    if (candidate?.dirty) continue;
    if (candidate?.prefetch_failed_at) {
      const failedAt = parseCacheTime(candidate.prefetch_failed_at);
      if (failedAt !== null && options.now - failedAt < PREFETCH_FAILURE_BACKOFF_MS) continue;
    }
    const needsContent =
      estimate > 0 && !(candidate?.has_content === true && candidate.cached_for === summary.updated_at);
    const needsCollabState = summary.has_collab_doc === true && !options.hasLocalCollabState(summary.id);
    const needsDatabaseBundle = summary.page_type === "database" && (candidate?.db_bytes ?? 0) === 0;
    if (!needsContent && !needsCollabState && !needsDatabaseBundle) continue;
    ranked.push({
      pageId: summary.id,
      estimatedBytes: estimate,
      needsContent,
      needsCollabState,
      needsDatabaseBundle,
      lastViewedAt: candidate?.last_viewed_at ?? null,
      updatedAt: summary.updated_at ?? "",
    });
  }
  ranked.sort((a, b) => {
    if (a.lastViewedAt !== b.lastViewedAt) {
      if (a.lastViewedAt === null) return 1;
      if (b.lastViewedAt === null) return -1;
      return compareText(b.lastViewedAt, a.lastViewedAt);
    }
    return compareText(b.updatedAt, a.updatedAt);
  });
  const taken: PrefetchTarget[] = [];
  let total = 0;
  for (const { lastViewedAt: _viewed, updatedAt: _updated, ...target } of ranked) {
    if (total + target.estimatedBytes > options.headroomBytes) continue;
    total += target.estimatedBytes;
    taken.push(target);
  }
  return taken;
}

/** Fetches and caches a database page's database and its first rows; answers the size counted. */
export async function prefetchDatabaseBundle(
  deps: Pick<PrefetchDeps, "request" | "invoke">,
  pageId: string,
  signal: AbortSignal,
): Promise<number> {
  const database = (await deps.request(`/api/v1/pages/${pageId}/database`, { signal })) as DatabaseRecord;
  await deps.invoke(commands.cacheDatabase, { database });
  const answer = await deps.request(`/api/v1/databases/${database.id}/rows`, { signal });
  const rows = (Array.isArray(answer) ? answer : []).slice(0, PREFETCH_MAX_ROWS) as RowRecord[];
  await deps.invoke(commands.cacheDatabaseRows, { database_id: database.id, rows });
  const size = JSON.stringify(database).length + JSON.stringify(rows).length;
  await deps.invoke(commands.recordDbBytes, { page_id: pageId, bytes: size }).catch(() => {});
  return size;
}

export interface CollabPrefetchDeps {
  fetchState: (pageId: string, signal: AbortSignal) => Promise<unknown>;
  recordBytes: (pageId: string, bytes: number) => Promise<unknown>;
  openLocalDoc: (pageId: string) => Promise<LocalDoc>;
}

/** Puts the server's collaborative state of a page into the page's local store. */
export async function prefetchCollabState(
  pageId: string,
  deps: CollabPrefetchDeps,
  signal: AbortSignal,
): Promise<CollabPrefetchResult> {
  if (!pageId) return { status: "error", error: new Error("pageId is required") };
  let answer: unknown;
  try {
    answer = await deps.fetchState(pageId, signal);
  } catch (error) {
    return { status: "error", error };
  }
  const state = answer && typeof answer === "object" ? (answer as { state?: unknown }).state : undefined;
  if (typeof state !== "string" || state === "") return { status: "absent" };
  let bytes: Uint8Array;
  try {
    bytes = base64ToBytes(state);
  } catch (error) {
    return { status: "error", error };
  }
  if (bytes.byteLength === 0) return { status: "absent" };
  let local: LocalDoc;
  try {
    local = await deps.openLocalDoc(pageId);
  } catch (error) {
    return { status: "error", error };
  }
  try {
    // Loaded with the store (openLocalDoc loads the same module): the start-up chunk does not carry it.
    const { applyUpdate } = await import("yjs");
    applyUpdate(local.doc, bytes);
  } catch (error) {
    await local.close().catch(() => {});
    return { status: "error", error };
  }
  try {
    await local.close();
  } catch (error) {
    return { status: "error", error };
  }
  stampLocalCollabAccess(pageId);
  try {
    await deps.recordBytes(pageId, bytes.byteLength);
  } catch (error) {
    console.warn("[collabPrefetch] failed to record Yjs size:", error);
  }
  return { status: "applied", bytes: bytes.byteLength };
}

class PassStop extends Error {
  constructor(readonly reason: PrefetchStop) {
    super(reason);
  }
}

export function createPrefetchScheduler(deps: PrefetchDeps): PrefetchScheduler {
  const dropLocalYjs = deps.dropLocalYjs ?? dropLocalYjsDefault;
  const hasLocalCollabState = deps.hasLocalCollabState ?? hasLocalCollabStateDefault;
  const openLocalDoc = deps.openLocalDoc ?? openLocalDocDefault;

  const summaries = new Map<string, PrefetchSummary[]>();
  let running = false;
  let stopped = false;
  let abort: AbortController | null = null;
  let inProgress: string | null = null;
  let pendingTimer: ReturnType<typeof setTimeout> | null = null;
  let periodicTimer: ReturnType<typeof setInterval> | null = null;
  let quietUntil = 0;

  const cancelPending = () => {
    if (pendingTimer !== null) clearTimeout(pendingTimer);
    pendingTimer = null;
  };
  const abortRunning = () => abort?.abort();

  function schedule(delay: number): void {
    if (stopped) return;
    cancelPending();
    pendingTimer = setTimeout(
      () => {
        pendingTimer = null;
        runFromTimer();
      },
      Math.max(delay, quietUntil - deps.now()),
    );
  }

  function startPeriodic(): void {
    if (periodicTimer !== null || stopped) return;
    periodicTimer = setInterval(() => {
      if (!running) runFromTimer();
    }, PREFETCH_INTERVAL_MS);
  }

  // A pass run by a timer has no caller to hand a failure to: it is logged.
  function runFromTimer(): void {
    runPrefetchPass().catch((error: unknown) => console.warn(`${LOG} the pass failed:`, error));
  }

  function blocker(): PrefetchStop | null {
    if (!deps.isOnline()) return "offline";
    if (deps.isReplayInProgress()) return "replay";
    if (deps.linkQuality() === "weak") return "weak-link";
    return null;
  }

  async function prefetchPage(target: PrefetchTarget, signal: AbortSignal, evicted: string[]): Promise<number> {
    let size = 0;
    const id = target.pageId;
    if (target.needsContent) {
      const page = (await deps.request(`/api/v1/pages/${id}`, { signal })) as PageRecord;
      size += JSON.stringify(page).length;
      const dropped = await deps.invoke(commands.cachePage, { page });
      if (Array.isArray(dropped)) for (const pageId of dropped) if (typeof pageId === "string") evicted.push(pageId);
      size += await prefetchPageFiles(id, page?.content, signal, { invoke: deps.invoke, fetchFile: deps.fetchFile });
    }
    if (target.needsDatabaseBundle) size += await prefetchDatabaseBundle(deps, id, signal);
    if (target.needsCollabState) {
      const result = await prefetchCollabState(
        id,
        {
          fetchState: (pageId, s) => deps.request(`/api/v1/pages/${pageId}/collab-state`, { signal: s }),
          recordBytes: (pageId, bytes) => deps.invoke(commands.recordYjsStateBytes, { page_id: pageId, bytes }),
          openLocalDoc,
        },
        signal,
      );
      if (result.status === "applied") size += result.bytes;
      else if (result.status === "error") throw result.error;
    }
    return size;
  }

  async function runPrefetchPass(): Promise<PrefetchPassResult> {
    const result: PrefetchPassResult = { fetched: 0, bytes: 0, skipped: 0, evicted: [], stoppedBecause: "done" };
    if (stopped || running) return result;
    const reason = blocker();
    if (reason) return { ...result, stoppedBecause: reason };
    running = true;
    const controller = new AbortController();
    abort = controller;
    const started = deps.now();
    try {
      for (const [workspaceId, list] of [...summaries]) {
        let headroom: number;
        let candidates: PrefetchCandidate[];
        try {
          headroom = Number(await deps.invoke(commands.getPageCacheHeadroom));
          candidates =
            (await deps.invoke<PrefetchCandidate[]>(commands.getPrefetchCandidates, { workspace_id: workspaceId })) ??
            [];
        } catch (error) {
          console.warn(`${LOG} could not read the local cache state:`, error);
          throw new PassStop("error");
        }
        const targets = selectPrefetchTargets(list, candidates, {
          headroomBytes: headroom,
          now: deps.now(),
          hasLocalCollabState,
        });
        result.skipped += list.length - targets.length;
        for (const target of targets) {
          if (controller.signal.aborted) throw new PassStop("preempted");
          const gate = blocker();
          if (gate) throw new PassStop(gate);
          if (result.bytes >= PREFETCH_PASS_MAX_BYTES || result.fetched >= PREFETCH_PASS_MAX_PAGES)
            throw new PassStop("ceiling");
          inProgress = target.pageId;
          const evicted: string[] = [];
          try {
            const size = await prefetchPage(target, controller.signal, evicted);
            result.fetched += 1;
            result.bytes += size;
          } catch (error) {
            if (controller.signal.aborted || (error instanceof Error && error.name === "RequestAbortedError"))
              throw new PassStop("preempted");
            const message = error instanceof Error ? error.message : String(error);
            await deps
              .invoke(commands.recordPrefetchFailure, { page_id: target.pageId, error: message })
              .catch(() => {});
            result.skipped += 1;
          } finally {
            for (const pageId of evicted) {
              dropLocalYjs(pageId);
              result.evicted.push(pageId);
            }
          }
          inProgress = null;
          await deps.sleep(PREFETCH_PAGE_SPACING_MS);
        }
      }
    } catch (error) {
      if (!(error instanceof PassStop)) throw error;
      result.stoppedBecause = error.reason;
    } finally {
      running = false;
      if (abort === controller) abort = null;
      inProgress = null;
      startPeriodic();
    }
    deps.onPassEnd?.(result, deps.now() - started);
    return result;
  }

  return {
    notifyWorkspaceSummaries(workspaceId, list) {
      summaries.set(workspaceId, list);
      schedule(PREFETCH_SCHEDULE_DELAY_MS);
    },
    notifyForegroundPage(pageId) {
      if (running && inProgress !== null && inProgress !== pageId) abortRunning();
      quietUntil = deps.now() + FOREGROUND_QUIET_MS;
      schedule(FOREGROUND_QUIET_MS);
    },
    notifyOnline() {
      stopped = false;
      if (!deps.isReplayInProgress()) schedule(PREFETCH_SCHEDULE_DELAY_MS);
    },
    notifyOffline() {
      cancelPending();
      abortRunning();
    },
    notifyReplayStarted() {
      cancelPending();
      abortRunning();
    },
    notifyReplayFinished() {
      schedule(PREFETCH_SCHEDULE_DELAY_MS);
    },
    stop() {
      stopped = true;
      cancelPending();
      if (periodicTimer !== null) clearInterval(periodicTimer);
      periodicTimer = null;
      abortRunning();
      summaries.clear();
    },
    runPrefetchPass,
  };
}
