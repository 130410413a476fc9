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
  clearPageUnsent,
  dropLocalYjs,
  forgetUnsentPagesOf,
  hasLocalCollabCopy,
  hasUnsentUpdates,
  loadUnsentPages,
  markPageUnsent,
  onUnsentPagesChange,
  resetUnsentPagesForTests,
  setPageLive,
  setUnsentOwner,
  unsentPageCount,
  unsentPages,
  unsentPagesWritten,
  waitingUnsentPageCount,
  hasLocalCollabState,
  openLocalDoc,
  readOfflineBody,
  saveOfflineBody,
  stampLocalCollabAccess,
} from "./localStores";

beforeEach(() => {
  localStorage.clear();
  globalThis.indexedDB = new IDBFactory();
  resetUnsentPagesForTests();
});

/** What a restart of the program leaves: the stored marks only. */
async function restart(owner = "u-ada") {
  await unsentPagesWritten();
  resetUnsentPagesForTests();
  setUnsentOwner(owner);
  await loadUnsentPages();
}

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
    await vi.waitFor(() => expect(hasLocalCollabState("p1")).toBe(false));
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
    await cleanupStaleCollabStores();
    expect(hasLocalCollabState("exact")).toBe(true);
    expect(hasLocalCollabState("old")).toBe(false);
    expect(hasLocalCollabState("odd")).toBe(true);
    expect(localStorage.getItem("unrelated")).toBe("0");
    expect(info).toHaveBeenCalledWith("[yjs-persistence] cleaned up 1 stale IndexedDB entries");
    await storeGone("old");
    expect(await databaseNames()).toContain(collabStoreName("exact"));
  });
});

describe("pages with unsent updates", () => {
  it("are remembered across restarts, per user, and cleared once delivered", async () => {
    setUnsentOwner("u-ada");
    await loadUnsentPages();
    const changes = vi.fn();
    const stop = onUnsentPagesChange(changes);
    markPageUnsent("p1");
    markPageUnsent("p1"); // already marked: nothing new
    markPageUnsent("p2");
    expect(changes).toHaveBeenCalledTimes(2);
    stop();
    setUnsentOwner("u-grace");
    markPageUnsent("p3");
    await restart("u-ada");
    expect(unsentPages().map((p) => [p.pageId, p.userId])).toEqual([
      ["p1", "u-ada"],
      ["p2", "u-ada"],
    ]);
    expect(unsentPageCount()).toBe(2);
    // Another user's pages are not counted, but their stores are kept all the same.
    expect(hasUnsentUpdates("p3")).toBe(true);
    clearPageUnsent("p1");
    await restart("u-ada");
    expect(unsentPages().map((p) => p.pageId)).toEqual(["p2"]);
    forgetUnsentPagesOf("u-ada");
    await restart("u-grace");
    expect(unsentPages().map((p) => p.pageId)).toEqual(["p3"]);
    expect(hasUnsentUpdates("p2")).toBe(false);
  });

  it("the status counts only pages whose session is not delivering them live", async () => {
    setUnsentOwner("u-ada");
    await loadUnsentPages();
    markPageUnsent("p1");
    markPageUnsent("p2");
    setPageLive("p1", true);
    expect([unsentPageCount(), waitingUnsentPageCount()]).toEqual([2, 1]);
    setPageLive("p1", false);
    expect(waitingUnsentPageCount()).toBe(2);
  });

  it("a mark or clear made before the stored list is read is not overridden by it", async () => {
    setUnsentOwner("u-ada");
    await loadUnsentPages();
    markPageUnsent("p1");
    markPageUnsent("p2");
    await unsentPagesWritten();
    resetUnsentPagesForTests();
    setUnsentOwner("u-ada");
    clearPageUnsent("p1"); // unknown yet: nothing to clear in memory
    markPageUnsent("p3");
    clearPageUnsent("p3");
    await loadUnsentPages();
    expect(unsentPages().map((p) => p.pageId)).toEqual(["p1", "p2"]);
    await restart();
    expect(unsentPages().map((p) => p.pageId)).toEqual(["p1", "p2"]);
  });

  it("eviction and the 30-day clean-up keep their stores until they are delivered", async () => {
    await storeWithText("typed", "unsent words");
    await storeWithText("other", "x");
    setUnsentOwner("u-ada");
    markPageUnsent("typed");
    await restart();
    const old = String(Date.now() - LOCAL_STORE_RETENTION_MS - 1);
    localStorage.setItem("tamri-yjs-access-typed", old);
    localStorage.setItem("tamri-yjs-access-other", old);
    vi.spyOn(console, "info").mockImplementation(() => {});
    await cleanupStaleCollabStores();
    expect([hasLocalCollabState("typed"), hasLocalCollabState("other")]).toEqual([true, false]);
    await storeGone("other");

    dropLocalYjs("typed");
    expect(hasLocalCollabState("typed")).toBe(true);
    expect(await hasLocalCollabCopy("typed")).toBe(true);
    const again = await openLocalDoc("typed");
    expect(again.doc.getText("t").toString()).toBe("unsent words");
    await again.close();

    clearPageUnsent("typed");
    dropLocalYjs("typed");
    expect(hasLocalCollabState("typed")).toBe(false);
    await storeGone("typed");
  });

  it("an eviction answered before the list is read waits for it", async () => {
    await storeWithText("typed", "unsent words");
    setUnsentOwner("u-ada");
    markPageUnsent("typed");
    await unsentPagesWritten();
    resetUnsentPagesForTests();
    dropLocalYjs("typed");
    // The eviction was queued on the read before this wait: it has run once the read is done.
    await loadUnsentPages();
    expect(hasLocalCollabState("typed")).toBe(true);
    expect(await databaseNames()).toContain(collabStoreName("typed"));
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
