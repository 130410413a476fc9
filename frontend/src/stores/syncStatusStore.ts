// The sync status shown in the sidebar: fed by the native "sync-status" event and by the connectivity
// flag. `useSyncStatusEvents` wires both sources while enabled.
import { useEffect } from "react";
import { create } from "zustand";
import { isOnline, onConnectivityChange } from "../lib/desktop/connectivity";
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
  pending: number;
  failed: number;
  conflicts: number;
  panelOpen: boolean;
  pillVisible: boolean;
  applyEvent(payload: SyncStatusPayload): void;
  applyConnectivity(online: boolean): void;
  setPanelOpen(open: boolean): void;
  flashPill(): void;
}

let pillTimer: ReturnType<typeof setTimeout> | undefined;

export const useSyncStatusStore = create<SyncStatusState>((set, get) => ({
  status: isOnline() ? "synced" : "offline",
  pending: 0,
  failed: 0,
  conflicts: 0,
  panelOpen: false,
  pillVisible: false,
  applyEvent: (payload) => {
    const pending = payload.pending;
    const failed = payload.failed ?? 0;
    const conflicts = payload.conflicts ?? 0;
    const status =
      payload.status === "offline" && isOnline() ? syncStatusFromCounts(pending, failed, conflicts) : payload.status;
    const changed = status !== get().status;
    set({ status, pending, failed, conflicts });
    if (changed) get().flashPill();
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
    listen<SyncStatusPayload>("sync-status", (event) => useSyncStatusStore.getState().applyEvent(event.payload))
      .then((stop) => {
        if (disposed) stop();
        else unlisten = stop;
      })
      .catch(() => {});
    return () => {
      disposed = true;
      stopConnectivity();
      unlisten?.();
    };
  }, [enabled]);
}
