import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
import { beforeEach, describe, expect, it, vi } from "vitest";
import {
  LOCAL_STORE_RETENTION_MS,
  cleanupStaleCollabStores,
  cleanupStaleOfflineBodies,
  clearLocalCollabStamp,
  clearOfflineBody,
  collabStoreName,
  dropLocalYjs,
  hasLocalCollabCopy,
  hasLocalCollabState,
  openLocalDoc,
  readOfflineBody,
  saveOfflineBody,
  stampLocalCollabAccess,
} from "./localStores";

beforeEach(() => {
  localStorage.clear();
  globalThis.indexedDB = new IDBFactory();
});

const databaseNames = async () => (await indexedDB.databases()).map((d) => d.name);

/** Waits until the store is gone (deletions are requested, not awaited, by the code under test). */
const storeGone = (pageId: string) =>
  vi.waitFor(async () => expect(await databaseNames()).not.toContain(collabStoreName(pageId)));

/** A page whose collaborative store holds one stored update, with its stamp. */
async function storeWithText(pageId: string, text: string) {
  const local = await openLocalDoc(pageId);
  local.doc.getText("t").insert(0, text);
  stampLocalCollabAccess(pageId);
  await local.close();
}

describe("collaborative stores", () => {
  it("keep a page's document across openings", async () => {
    await storeWithText("p1", "hello");
    const again = await openLocalDoc("p1");
    expect(again.doc.getText("t").toString()).toBe("hello");
    await again.close();
    expect(again.doc.isDestroyed).toBe(true);
  });

  it("answer whether a page has a local copy", async () => {
    expect(await hasLocalCollabCopy("p1")).toBe(false); // no stamp
    await storeWithText("p1", "x");
    expect(hasLocalCollabState("p1")).toBe(true);
    expect(await hasLocalCollabCopy("p1")).toBe(true);

    // A stamp without its store: false, and no empty store is left behind, also where the web view
    // cannot list its databases (the look has to open it).
    stampLocalCollabAccess("p2");
    expect(await hasLocalCollabCopy("p2")).toBe(false);
    const listing = indexedDB.databases;
    Object.defineProperty(indexedDB, "databases", { value: undefined, configurable: true });
    expect(await hasLocalCollabCopy("p2")).toBe(false);
    Object.defineProperty(indexedDB, "databases", { value: listing, configurable: true });
    await storeGone("p2");

    // A store whose updates are gone.
    await new Promise<void>((resolve) => {
      const request = indexedDB.open(collabStoreName("p3"), 1);
      request.onupgradeneeded = () => request.result.createObjectStore("updates", { autoIncrement: true });
      request.onsuccess = () => {
        request.result.close();
        resolve();
      };
    });
    stampLocalCollabAccess("p3");
    expect(await hasLocalCollabCopy("p3")).toBe(false);

    clearLocalCollabStamp("p1");
    expect(await hasLocalCollabCopy("p1")).toBe(false);
  });

  it("dropping a page's store removes the store and the stamp", async () => {
    await storeWithText("p1", "x");
    dropLocalYjs("p1");
    expect(hasLocalCollabState("p1")).toBe(false);
    await storeGone("p1");
    stampLocalCollabAccess("p1");
    expect(await hasLocalCollabCopy("p1")).toBe(false);
  });

  it("the start-up clean-up removes stamps older than 30 days with their stores", async () => {
    await storeWithText("old", "x");
    await storeWithText("exact", "x");
    const now = Date.now();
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
    await storeGone("old");
    expect(await databaseNames()).toContain(collabStoreName("exact"));
  });
});

describe("offline copies of page bodies", () => {
  it("are saved, read and cleared per page; an empty page id does nothing", async () => {
    const content = { type: "doc", content: [{ type: "paragraph" }] };
    await saveOfflineBody("p1", content);
    const saved = await readOfflineBody("p1");
    expect(saved).toMatchObject({ pageId: "p1", content });
    expect(Math.abs((saved?.savedAt ?? 0) - Date.now())).toBeLessThan(60_000);
    expect(await readOfflineBody("p2")).toBeNull();
    await saveOfflineBody("", content);
    expect(await readOfflineBody("")).toBeNull();
    await clearOfflineBody("p1");
    expect(await readOfflineBody("p1")).toBeNull();
  });

  it("failures only warn", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    // A store of a newer version than this build knows cannot be opened.
    await new Promise<void>((resolve) => {
      const request = indexedDB.open("tamri-offline-bodies", 2);
      request.onsuccess = () => {
        request.result.close();
        resolve();
      };
    });
    await saveOfflineBody("p1", {});
    expect(await readOfflineBody("p1")).toBeNull();
    await clearOfflineBody("p1");
    await cleanupStaleOfflineBodies();
    expect(warn.mock.calls.map((c) => c[0])).toEqual([
      "[offline-body] could not record the offline copy",
      "[offline-body] could not read the offline copy",
      "[offline-body] could not clear the offline copy",
      "[offline-body] cleanup failed",
    ]);
  });

  it("the start-up clean-up removes copies older than 30 days and copies without a date", async () => {
    const now = Date.now();
    const put = (record: Record<string, unknown>) =>
      new Promise<void>((resolve) => {
        const request = indexedDB.open("tamri-offline-bodies", 1);
        request.onupgradeneeded = () => request.result.createObjectStore("bodies", { keyPath: "pageId" });
        request.onsuccess = () => {
          const tx = request.result.transaction("bodies", "readwrite");
          tx.objectStore("bodies").put(record);
          tx.oncomplete = () => {
            request.result.close();
            resolve();
          };
        };
      });
    await put({ pageId: "fresh", content: {}, savedAt: now - LOCAL_STORE_RETENTION_MS + 60_000 });
    await put({ pageId: "old", content: {}, savedAt: now - LOCAL_STORE_RETENTION_MS - 60_000 });
    await put({ pageId: "undated", content: {} });
    const info = vi.spyOn(console, "info").mockImplementation(() => {});
    await cleanupStaleOfflineBodies();
    expect(await readOfflineBody("fresh")).not.toBeNull();
    expect(await readOfflineBody("old")).toBeNull();
    expect(await readOfflineBody("undated")).toBeNull();
    expect(info).toHaveBeenCalledWith("[offline-body] cleaned up 2 stale offline copies");
  });
});
