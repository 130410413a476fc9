// How the Files page shows sizes, usage, kinds of file and the list's order.
import type { FileRecord } from "../../lib/api/types";

/** The share of the storage used, in percent (at most 100; 0 without a limit). */
export function usagePercent(used: number, limit: number): number {
  if (!(limit > 0)) return 0;
  return Math.min((used / limit) * 100, 100);
}

export type UsageLevel = "danger" | "warning" | "normal";

export function usageLevel(percent: number): UsageLevel {
  if (percent >= 90) return "danger";
  if (percent >= 70) return "warning";
  return "normal";
}

export type FileKind = "image" | "video" | "audio" | "archive" | "document";

export function fileKind(contentType: string | undefined): FileKind {
  const type = (contentType ?? "").toLowerCase();
  if (type.startsWith("image/")) return "image";
  if (type.startsWith("video/")) return "video";
  if (type.startsWith("audio/")) return "audio";
  if (type.includes("zip") || type.includes("tar") || type.includes("gzip")) return "archive";
  return "document";
}

export type SortColumn = "name" | "size" | "created";
export interface SortOrder {
  column: SortColumn;
  direction: "asc" | "desc";
}

export const INITIAL_SORT: SortOrder = { column: "created", direction: "desc" };

/** A click on a column head: the sorted column turns around; another column starts in its own direction. */
export function nextSort(current: SortOrder, column: SortColumn): SortOrder {
  if (current.column === column) return { column, direction: current.direction === "asc" ? "desc" : "asc" };
  return { column, direction: column === "size" ? "desc" : "asc" };
}

const timeOf = (text: string | undefined) => {
  const time = text ? Date.parse(text) : Number.NaN;
  return Number.isNaN(time) ? 0 : time;
};

export function sortFiles(files: FileRecord[], order: SortOrder, locale?: string): FileRecord[] {
  const collator = new Intl.Collator(locale);
  const compare = (a: FileRecord, b: FileRecord): number => {
    switch (order.column) {
      case "name":
        return collator.compare(a.filename ?? "", b.filename ?? "");
      case "size":
        return (Number(a.size_bytes) || 0) - (Number(b.size_bytes) || 0);
      case "created":
        return timeOf(a.created_at) - timeOf(b.created_at);
    }
  };
  const sign = order.direction === "asc" ? 1 : -1;
  return [...files].sort((a, b) => sign * compare(a, b));
}
