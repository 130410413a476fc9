// The prefetch planner's interface as the desktop client drives it. The planner that fills the local
// caches in the background is not part of this build yet: the scheduler records what it is told (the
// foreground page, the workspaces' summaries, whether the link is up) and runs no passes.
import type { Invoke } from "./invoke";

export interface PrefetchDeps {
  request: (path: string, init?: { signal?: AbortSignal }) => Promise<unknown>;
  invoke: Invoke;
  isOnline: () => boolean;
  isReplayInProgress: () => boolean;
  linkQuality: () => "good" | "weak";
  sleep: (ms: number) => Promise<void>;
  now: () => number;
  fetchFile?: (url: string, signal: AbortSignal) => Promise<unknown>;
}

export interface PrefetchScheduler {
  notifyWorkspaceSummaries(workspaceId: string, summaries: unknown[]): void;
  notifyForegroundPage(pageId: string): void;
  notifyOnline(): void;
  notifyOffline(): void;
  notifyReplayStarted(): void;
  notifyReplayFinished(): void;
  stop(): void;
  snapshot(): { foreground: string | null; workspaces: string[]; online: boolean };
}

export function createPrefetchScheduler(deps: PrefetchDeps): PrefetchScheduler {
  const summaries = new Map<string, unknown[]>();
  let foreground: string | null = null;
  let online = deps.isOnline();
  let stopped = false;
  return {
    notifyWorkspaceSummaries(workspaceId, list) {
      if (!stopped) summaries.set(workspaceId, list);
    },
    notifyForegroundPage(pageId) {
      foreground = pageId;
    },
    notifyOnline() {
      online = true;
    },
    notifyOffline() {
      online = false;
    },
    notifyReplayStarted() {},
    notifyReplayFinished() {},
    stop() {
      stopped = true;
      summaries.clear();
    },
    snapshot: () => ({ foreground, workspaces: [...summaries.keys()], online }),
  };
}
