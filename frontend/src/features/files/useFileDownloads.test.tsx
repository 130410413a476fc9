import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, renderHook } from "@testing-library/react";
import type { FileRecord } from "../../lib/api/types";
import { progressPercent, useFileDownloads, type DownloadOutcome, type FileDownloadDeps } from "./useFileDownloads";

afterEach(cleanup);

const file = (id: string, size = 1000): FileRecord => ({
  id,
  filename: `${id}.pdf`,
  content_type: "application/pdf",
  size_bytes: size,
  url: `https://api.example/api/v1/files/${id}/content`,
});

/** A save whose progress and end the test drives. */
function controlledSave() {
  const runs: Array<{
    url: string;
    signal: AbortSignal;
    progress(r: number, t: number | null): void;
    finish(path: string | null): void;
    fail(e: unknown): void;
  }> = [];
  const save: FileDownloadDeps["save"] = (url, _name, options) =>
    new Promise((resolve, reject) =>
      runs.push({ url, signal: options.signal, progress: options.onProgress, finish: resolve, fail: reject }),
    );
  return { runs, save };
}

describe("Files page downloads", () => {
  it.each([
    [{ received: 0, total: 1000 }, 0],
    [{ received: 455, total: 1000 }, 45],
    [{ received: 1000, total: 1000 }, 100],
    [{ received: 1200, total: 1000 }, 100],
    [{ received: 10, total: null }, null],
    [{ received: 10, total: 0 }, null],
  ])("%j shows %s %%", (progress, percent) => {
    expect(progressPercent(progress)).toBe(percent);
  });

  it("shows each file's progress while it downloads, once per file, and reports how it ended", async () => {
    const { runs, save } = controlledSave();
    const done: Array<[string, DownloadOutcome["kind"]]> = [];
    const { result } = renderHook(() =>
      useFileDownloads({ save, onDone: (f, outcome) => done.push([f.id, outcome.kind]) }),
    );
    await act(async () => {
      void result.current.start(file("a", 2000));
      void result.current.start(file("a", 2000));
      void result.current.start(file("b"));
      void result.current.start(file("c"));
    });
    expect(runs.map((r) => r.url)).toEqual([
      "https://api.example/api/v1/files/a/content",
      "https://api.example/api/v1/files/b/content",
      "https://api.example/api/v1/files/c/content",
    ]);
    expect(result.current.progress.a).toEqual({ received: 0, total: 2000 });
    // A server that declares no size: the listed size stays the total.
    act(() => runs[0].progress(500, null));
    expect(result.current.progress.a).toEqual({ received: 500, total: 2000 });
    await act(async () => {
      runs[0].finish("/home/ada/a.pdf");
      runs[1].finish(null);
      runs[2].fail(new Error("file download failed: HTTP 404"));
    });
    expect(result.current.progress).toEqual({});
    expect(done).toEqual([
      ["a", "saved"],
      ["b", "cancelled"],
      ["c", "failed"],
    ]);
  });

  it("leaving the page stops its downloads without a report", async () => {
    const { runs, save } = controlledSave();
    const onDone = vi.fn();
    const { result, unmount } = renderHook(() => useFileDownloads({ save, onDone }));
    await act(async () => void result.current.start(file("a")));
    unmount();
    expect(runs[0].signal.aborted).toBe(true);
    await act(async () => runs[0].fail(new DOMException("aborted", "AbortError")));
    expect(onDone).not.toHaveBeenCalled();
  });
});
