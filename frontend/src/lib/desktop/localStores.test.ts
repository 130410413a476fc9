import { beforeEach, describe, expect, it, vi } from "vitest";
import { LOCAL_STORE_RETENTION_MS, cleanupStaleCollabStores, dropLocalYjs, hasLocalCollabState } from "./localStores";

beforeEach(() => localStorage.clear());

describe("local collaborative stores", () => {
  it("the start-up clean-up removes stamps older than 30 days only", () => {
    const now = 1_900_000_000_000;
    vi.spyOn(Date, "now").mockReturnValue(now);
    const info = vi.spyOn(console, "info").mockImplementation(() => {});
    localStorage.setItem("tamri-yjs-access-exact", String(now - LOCAL_STORE_RETENTION_MS));
    localStorage.setItem("tamri-yjs-access-old", String(now - LOCAL_STORE_RETENTION_MS - 1));
    localStorage.setItem("tamri-yjs-access-odd", "soon");
    localStorage.setItem("unrelated", "0");
    cleanupStaleCollabStores();
    expect(hasLocalCollabState("exact")).toBe(true);
    expect(hasLocalCollabState("old")).toBe(false);
    expect(hasLocalCollabState("odd")).toBe(true);
    expect(localStorage.getItem("unrelated")).toBe("0");
    expect(info).toHaveBeenCalledWith("[yjs-persistence] cleaned up 1 stale IndexedDB entries");
  });

  it("dropping a page's store removes its stamp", () => {
    localStorage.setItem("tamri-yjs-access-p", "1");
    dropLocalYjs("p");
    expect(hasLocalCollabState("p")).toBe(false);
  });
});
