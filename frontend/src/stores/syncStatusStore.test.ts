import { renderHook } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import * as connectivity from "../lib/desktop/connectivity";
import { useSyncStatusEvents, useSyncStatusStore } from "./syncStatusStore";

beforeEach(() => {
  connectivity.resetConnectivityForTests();
  useSyncStatusStore.setState({ status: "synced", pending: 0, failed: 0, conflicts: 0, pillVisible: false });
});

describe("sync status store", () => {
  it("reads an 'offline' event as the counts' status while the front end is online, and flashes the pill", () => {
    useSyncStatusStore.getState().applyEvent({ status: "offline", pending: 3 });
    expect(useSyncStatusStore.getState()).toMatchObject({ status: "syncing", pending: 3, failed: 0, pillVisible: true });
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
});
