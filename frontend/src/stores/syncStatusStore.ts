// The sync status shown in the sidebar: fed by the native "sync-status" event, by the connectivity flag
// and by the pages whose text only this device holds. The pending number is the queue's pending entries
// plus those pages (not counting a page open in an editor that is connected: its text is on its way).
// `useSyncStatusEvents` wires the three sources while enabled.
import { useEffect } from "react";
import { create } from "zustand";
import { isOnline, onConnectivityChange } from "../lib/desktop/connectivity";
import { loadUnsentPages, onUnsentPagesChange, waitingUnsentPageCount } from "../lib/desktop/localStores";
import { listen } from "../native/event";

export type SyncStatus = "synced" | "syncing" | "offline" | "error";

export interface SyncStatusPayload {
  status: SyncStatus;
  pending: number;
  failed?: number;
  conflicts?: number;
}

export function syncStatusFromCounts(pending: number, failed: number, conflicts: number): SyncStatus {
  if (failed + conflicts > 0) return "error";
  return pending > 0 ? "syncing" : "synced";
}

interface SyncStatusState {
  status: SyncStatus;
  /** Unsent changes: the queue's pending entries and the unsent pages. */
  pending: number;
  /** The queue's pending entries, from the last event. */
  queued: number;
  /** Pages whose text only this device holds (and no connected editor is delivering). */
  unsentPages: number;
  failed: number;
  conflicts: number;
  panelOpen: boolean;
  pillVisible: boolean;
  applyEvent(payload: SyncStatusPayload): void;
  applyConnectivity(online: boolean): void;
  applyUnsentPages(count: number): void;
  setPanelOpen(open: boolean): void;
  flashPill(): void;
}

let pillTimer: ReturnType<typeof setTimeout> | undefined;

export const useSyncStatusStore = create<SyncStatusState>((set, get) => ({
  status: isOnline() ? "synced" : "offline",
  pending: 0,
  queued: 0,
  unsentPages: 0,
  failed: 0,
  conflicts: 0,
  panelOpen: false,
  pillVisible: false,
  applyEvent: (payload) => {
    const queued = payload.pending;
    const pending = queued + get().unsentPages;
    const failed = payload.failed ?? 0;
    const conflicts = payload.conflicts ?? 0;
    const status =
      payload.status === "offline" && !isOnline() ? "offline" : syncStatusFromCounts(pending, failed, conflicts);
    const changed = status !== get().status;
    set({ status, pending, queued, failed, conflicts });
    if (changed) get().flashPill();
  },
  applyUnsentPages: (unsentPages) => {
    const state = get();
    if (unsentPages === state.unsentPages) return;
    const pending = state.queued + unsentPages;
    const status =
      state.status === "offline" ? "offline" : syncStatusFromCounts(pending, state.failed, state.conflicts);
    set({ unsentPages, pending, status });
    if (status !== state.status) get().flashPill();
  },
  applyConnectivity: (online) => {
    const state = get();
    if (state.status === "syncing") return;
    const status = online ? syncStatusFromCounts(state.pending, state.failed, state.conflicts) : "offline";
    if (status !== state.status) {
      set({ status });
      get().flashPill();
    }
  },
  setPanelOpen: (panelOpen) => set({ panelOpen }),
  flashPill: () => {
    clearTimeout(pillTimer);
    set({ pillVisible: true });
    pillTimer = setTimeout(() => set({ pillVisible: false }), 4000);
  },
}));

export function useSyncStatusEvents(enabled: boolean): void {
  useEffect(() => {
    if (!enabled) return;
    let disposed = false;
    let unlisten: (() => void) | undefined;
    const stopConnectivity = onConnectivityChange((online) => useSyncStatusStore.getState().applyConnectivity(online));
    // The flag may have changed while the hook was off (the update overlay held the interface at start):
    // take it up now, as the listener would have.
    useSyncStatusStore.getState().applyConnectivity(isOnline());
    const countPages = () => useSyncStatusStore.getState().applyUnsentPages(waitingUnsentPageCount());
    const stopPages = onUnsentPagesChange(countPages);
    void loadUnsentPages().then(() => {
      if (!disposed) countPages();
    });
    listen<SyncStatusPayload>("sync-status", (event) => useSyncStatusStore.getState().applyEvent(event.payload))
      .then((stop) => {
        if (disposed) stop();
        else unlisten = stop;
      })
      .catch(() => {});
    return () => {
      disposed = true;
      stopConnectivity();
      stopPages();
      unlisten?.();
    };
  }, [enabled]);
}
