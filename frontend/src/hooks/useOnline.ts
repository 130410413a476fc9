import { useSyncExternalStore } from "react";
import { isOnline, onConnectivityChange } from "../lib/desktop/connectivity";

export function useOnline(): boolean {
  return useSyncExternalStore(onConnectivityChange, isOnline);
}
