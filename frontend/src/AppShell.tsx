// The shell: the title bar always on top; below it the update overlay while it holds the interface,
// otherwise the routes; the toast area and the tooltips; and, once the overlay has let the user in, the promotion overlay,
// the offline banner and the refetch on reconnection.
import { Suspense, useEffect, useRef } from "react";
import { DesktopTitleBar } from "./components/DesktopTitleBar";
import { LoadingSpinner } from "./components/LoadingSpinner";
import { OfflineBanner } from "./components/OfflineBanner";
import { PromoOverlay } from "./components/PromoOverlay";
import { RefetchOnReconnect } from "./components/RefetchOnReconnect";
import { Toasts } from "./components/Toasts";
import { TooltipLayer } from "./components/TooltipLayer";
import { UpdateOverlay } from "./components/UpdateOverlay";
import { useDesktopUpdate } from "./hooks/useDesktopUpdate";
import { usePageTextDelivery } from "./hooks/usePageTextDelivery";
import { useSelectAllInFields } from "./hooks/useSelectAllInFields";
import { capturePromoCode } from "./lib/auth/promo";
import { AppRoutes } from "./routes";
import { useAuthStore } from "./stores";
import { useSyncStatusEvents } from "./stores/syncStatusStore";

export function AppShell() {
  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    void useAuthStore.getState().bootstrap();
    capturePromoCode(window.location.search);
  }, []);
  useSelectAllInFields();
  const { blocking, phase } = useDesktopUpdate();
  useSyncStatusEvents(!blocking);
  usePageTextDelivery(!blocking);
  return (
    <>
      <DesktopTitleBar />
      <div className="app-body">
        {blocking ? (
          <UpdateOverlay phase={phase} />
        ) : (
          <Suspense fallback={<LoadingSpinner />}>
            <AppRoutes />
          </Suspense>
        )}
      </div>
      <Toasts />
      <TooltipLayer />
      {!blocking && (
        <>
          <PromoOverlay />
          <OfflineBanner />
          <RefetchOnReconnect />
        </>
      )}
    </>
  );
}
