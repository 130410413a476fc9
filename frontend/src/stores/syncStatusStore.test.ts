import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
import { renderHook } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import * as connectivity from "../lib/desktop/connectivity";
import * as stores from "../lib/desktop/localStores";
import { useSyncStatusEvents, useSyncStatusStore } from "./syncStatusStore";

beforeEach(() => {
  connectivity.resetConnectivityForTests();
  globalThis.indexedDB = new IDBFactory();
  stores.resetUnsentPagesForTests();
  useSyncStatusStore.setState({
    status: "synced",
    pending: 0,
    queued: 0,
    unsentPages: 0,
    failed: 0,
    conflicts: 0,
    pillVisible: false,
  });
});

describe("sync status store", () => {
  it("reads an 'offline' event as the counts' status while the front end is online, and flashes the pill", () => {
    useSyncStatusStore.getState().applyEvent({ status: "offline", pending: 3 });
    expect(useSyncStatusStore.getState()).toMatchObject({
      status: "syncing",
      pending: 3,
      failed: 0,
      pillVisible: true,
    });
  });

  it("going offline keeps 'syncing' but turns 'error' to 'offline'; back online the counts decide", () => {
    const store = useSyncStatusStore.getState();
    useSyncStatusStore.setState({ status: "syncing", pending: 2 });
    store.applyConnectivity(false);
    expect(useSyncStatusStore.getState().status).toBe("syncing");
    useSyncStatusStore.setState({ status: "error", pending: 0, failed: 1 });
    store.applyConnectivity(false);
    expect(useSyncStatusStore.getState().status).toBe("offline");
    store.applyConnectivity(true);
    expect(useSyncStatusStore.getState().status).toBe("error");
  });

  it("keeps the pill 4 s after the last change; a change of counts alone does not flash it", () => {
    vi.useFakeTimers();
    const store = useSyncStatusStore.getState();
    store.applyEvent({ status: "syncing", pending: 1 });
    vi.advanceTimersByTime(3000);
    store.applyEvent({ status: "error", pending: 0, failed: 1 });
    vi.advanceTimersByTime(3500);
    expect(useSyncStatusStore.getState().pillVisible).toBe(true);
    vi.advanceTimersByTime(600);
    expect(useSyncStatusStore.getState().pillVisible).toBe(false);
    store.applyEvent({ status: "error", pending: 0, failed: 2 });
    expect(useSyncStatusStore.getState().pillVisible).toBe(false);
    vi.useRealTimers();
  });

  it("takes up a connectivity change made while the hook was off when it is turned on", () => {
    const { rerender, unmount } = renderHook(({ on }) => useSyncStatusEvents(on), { initialProps: { on: false } });
    connectivity.setOnline(false);
    expect(useSyncStatusStore.getState().status).toBe("synced");
    rerender({ on: true });
    expect(useSyncStatusStore.getState().status).toBe("offline");
    unmount();
  });

  it("counts unsent page text with the queue's pending entries", () => {
    vi.useFakeTimers();
    const store = useSyncStatusStore.getState();
    // [event, unsent pages, online] -> [status, pending]
    const steps: Array<[Parameters<typeof store.applyEvent>[0] | null, number | null, boolean, string, number]> = [
      [{ status: "synced", pending: 0 }, 1, true, "syncing", 1],
      [{ status: "syncing", pending: 2 }, null, true, "syncing", 3],
      [{ status: "synced", pending: 0 }, null, true, "syncing", 1],
      [null, 0, true, "synced", 0],
      [{ status: "offline", pending: 1 }, 2, false, "offline", 3],
      [{ status: "error", pending: 0, failed: 1 }, 1, true, "error", 1],
    ];
    for (const [event, pages, online, status, pending] of steps) {
      connectivity.setOnline(online);
      if (event) store.applyEvent(event);
      if (pages !== null) store.applyUnsentPages(pages);
      expect([useSyncStatusStore.getState().status, useSyncStatusStore.getState().pending]).toEqual([status, pending]);
    }
    vi.useRealTimers();
  });

  it("a change of the unsent page count alone flashes the pill only when the status changes", () => {
    vi.useFakeTimers();
    const store = useSyncStatusStore.getState();
    store.applyUnsentPages(1);
    expect(useSyncStatusStore.getState()).toMatchObject({ status: "syncing", pillVisible: true });
    vi.advanceTimersByTime(4100);
    store.applyUnsentPages(2);
    expect(useSyncStatusStore.getState()).toMatchObject({ pending: 2, pillVisible: false });
    vi.useRealTimers();
  });

  it("follows the pages marked unsent while the hook is on, not those open in a connected editor", async () => {
    stores.setUnsentOwner("u-ada");
    const { unmount } = renderHook(() => useSyncStatusEvents(true));
    await stores.loadUnsentPages();
    stores.markPageUnsent("p-1");
    stores.markPageUnsent("p-2");
    expect(useSyncStatusStore.getState()).toMatchObject({ status: "syncing", pending: 2 });
    stores.setPageLive("p-2", true);
    expect(useSyncStatusStore.getState().pending).toBe(1);
    stores.clearPageUnsent("p-1");
    expect(useSyncStatusStore.getState()).toMatchObject({ status: "synced", pending: 0 });
    unmount();
    stores.markPageUnsent("p-3");
    expect(useSyncStatusStore.getState().pending).toBe(0);
  });
});
