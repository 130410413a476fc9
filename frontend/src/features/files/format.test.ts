import { describe, expect, it } from "vitest";
import { fileKind, nextSort, sortFiles, usageLevel, usagePercent, INITIAL_SORT } from "./format";
import type { FileRecord } from "../../lib/api/types";

describe("the Files page's formats", () => {
  it.each([
    [0, 0, 0, "normal"],
    [69, 100, 69, "normal"],
    [70, 100, 70, "warning"],
    [90, 100, 90, "danger"],
    [250, 100, 100, "danger"],
    [10, 0, 0, "normal"],
  ])("%d of %d is %d %% (%s)", (used, limit, percent, level) => {
    expect(usagePercent(used, limit)).toBe(percent);
    expect(usageLevel(usagePercent(used, limit))).toBe(level);
  });

  it.each([
    ["image/png", "image"],
    ["video/mp4", "video"],
    ["audio/ogg", "audio"],
    ["application/zip", "archive"],
    ["application/x-tar", "archive"],
    ["application/gzip", "archive"],
    ["application/pdf", "document"],
    [undefined, "document"],
  ])("%s shows as %s", (type, kind) => {
    expect(fileKind(type)).toBe(kind);
  });

  it("sorts by upload date first; the sorted column turns around, others start in their own direction", () => {
    const file = (filename: string, size_bytes: number, created_at: string): FileRecord => ({
      id: filename,
      filename,
      size_bytes,
      created_at,
      url: "",
      content_type: "",
    });
    const files = [
      file("b.txt", 10, "2026-01-02T00:00:00Z"),
      file("a.txt", 30, "2026-01-03T00:00:00Z"),
      file("C.txt", 20, "2026-01-01T00:00:00Z"),
    ];
    const names = (order: typeof INITIAL_SORT) => sortFiles(files, order, "en").map((f) => f.filename);
    expect(names(INITIAL_SORT)).toEqual(["a.txt", "b.txt", "C.txt"]);
    const byName = nextSort(INITIAL_SORT, "name");
    expect(byName).toEqual({ column: "name", direction: "asc" });
    expect(names(byName)).toEqual(["a.txt", "b.txt", "C.txt"]);
    expect(names(nextSort(byName, "name"))).toEqual(["C.txt", "b.txt", "a.txt"]);
    const bySize = nextSort(byName, "size");
    expect(bySize.direction).toBe("desc");
    expect(names(bySize)).toEqual(["a.txt", "C.txt", "b.txt"]);
    expect(nextSort(bySize, "created")).toEqual({ column: "created", direction: "asc" });
    expect(nextSort(INITIAL_SORT, "created")).toEqual({ column: "created", direction: "asc" });
  });
});
