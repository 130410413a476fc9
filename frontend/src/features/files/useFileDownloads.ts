// Downloads of the Files page: a file is fetched with the user's token (progress shown in its row), then
// the user picks where it goes and the native side writes it there. One download per file at a time.
import { useCallback, useEffect, useRef, useState } from "react";
import type { FileRecord } from "../../lib/api/types";

/** How far a download is: bytes read and the size the server declared (null without one). */
export interface DownloadProgress {
  received: number;
  total: number | null;
}

/** The percentage to show (0–100, whole), or null while the size is unknown. */
export function progressPercent(progress: DownloadProgress): number | null {
  if (progress.total === null || !(progress.total > 0)) return null;
  return Math.min(100, Math.floor((progress.received / progress.total) * 100));
}

export type DownloadOutcome =
  { kind: "saved"; path: string } | { kind: "cancelled" } | { kind: "failed"; error: unknown };

export interface FileDownloadDeps {
  save(
    url: string,
    filename: string,
    options: { signal: AbortSignal; onProgress(received: number, total: number | null): void },
  ): Promise<string | null>;
  onDone(file: FileRecord, outcome: DownloadOutcome): void;
}

export function useFileDownloads(deps: FileDownloadDeps) {
  const [progress, setProgress] = useState<Record<string, DownloadProgress>>({});
  const running = useRef(new Map<string, AbortController>());
  const depsRef = useRef(deps);
  depsRef.current = deps;

  // Leaving the page stops the downloads it started.
  useEffect(() => {
    const controllers = running.current;
    return () => {
      for (const controller of controllers.values()) controller.abort();
      controllers.clear();
    };
  }, []);

  const start = useCallback(async (file: FileRecord) => {
    if (running.current.has(file.id)) return;
    const controller = new AbortController();
    running.current.set(file.id, controller);
    setProgress((all) => ({
      ...all,
      [file.id]: { received: 0, total: Number(file.size_bytes) > 0 ? Number(file.size_bytes) : null },
    }));
    let outcome: DownloadOutcome;
    try {
      const path = await depsRef.current.save(file.url, file.filename, {
        signal: controller.signal,
        onProgress: (received, total) =>
          setProgress((all) => ({ ...all, [file.id]: { received, total: total ?? all[file.id]?.total ?? null } })),
      });
      outcome = path ? { kind: "saved", path } : { kind: "cancelled" };
    } catch (error) {
      outcome = { kind: "failed", error };
    } finally {
      running.current.delete(file.id);
      setProgress((all) => {
        const { [file.id]: _done, ...rest } = all;
        return rest;
      });
    }
    if (!controller.signal.aborted) depsRef.current.onDone(file, outcome);
  }, []);

  return { progress, start };
}
