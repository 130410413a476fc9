// Page text that only this device holds reaches the server without the page being opened: while a user
// is signed in, a background pass delivers the user's unsent pages when the app finds the server again,
// after each replay pass of the queue (a page created offline exists on the server only then), and on the
// probe's cadence while some wait. The delivery code (the collaboration libraries) loads on first use.
import { useEffect } from "react";
import { apiClient } from "../apiClient";
import { isOnline, onConnectivityChange, PROBE_INTERVAL_MS } from "../lib/desktop/connectivity";
import { loadUnsentPages, pageHasSession, setUnsentOwner, unsentPages } from "../lib/desktop/localStores";
import { useAuthStore } from "../stores";
import type { PageTextDelivery } from "../features/editor/backgroundDelivery";

let delivery: Promise<PageTextDelivery> | null = null;

/** The app's one delivery, created on first use. */
function appDelivery(): Promise<PageTextDelivery> {
  delivery ??= Promise.all([
    import("../features/editor/backgroundDelivery"),
    import("../features/editor/usePageCollaboration"),
  ]).then(([{ createPageTextDelivery }, { defaultDeliveryDeps }]) => createPageTextDelivery(defaultDeliveryDeps()));
  return delivery;
}

/** Starts a pass when some of the user's unsent pages are not open in an editor and the app is online. */
export async function deliverWaitingPageText(): Promise<void> {
  if (!isOnline()) return;
  await loadUnsentPages();
  if (!unsentPages().some((page) => !pageHasSession(page.pageId))) return;
  await (await appDelivery()).run();
}

export function usePageTextDelivery(enabled: boolean): void {
  const userId = useAuthStore((s) => s.user?.id ?? null);
  // New marks belong to the signed-in user; only theirs are counted and delivered.
  useEffect(() => setUnsentOwner(userId), [userId]);
  useEffect(() => {
    if (!enabled || !userId) return;
    const run = () =>
      void deliverWaitingPageText().catch((error) => console.warn("[editor] background delivery failed:", error));
    const stopConnectivity = onConnectivityChange((online) => {
      if (online) run();
    });
    const stopReplay = apiClient.onReplayFinished(run);
    const timer = setInterval(run, PROBE_INTERVAL_MS);
    run();
    return () => {
      stopConnectivity();
      stopReplay();
      clearInterval(timer);
    };
  }, [enabled, userId]);
}
