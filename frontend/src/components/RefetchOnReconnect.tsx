import { useEffect } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { onConnectivityChange } from "../lib/desktop/connectivity";

/** Invalidates every query when the connectivity flag turns online. */
export function RefetchOnReconnect() {
  const queryClient = useQueryClient();
  useEffect(
    () =>
      onConnectivityChange((online) => {
        if (online) void queryClient.invalidateQueries();
      }),
    [queryClient],
  );
  return null;
}
