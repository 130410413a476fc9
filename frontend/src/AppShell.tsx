// The shell: the title bar always on top; below it the update overlay while it holds the interface,
// otherwise the screens; the toast area and the tooltips; and, once the overlay has let the user in, the
// promotion overlay and the offline banner.
import { lazy, Suspense, useEffect, useRef } from "react";
import { DesktopTitleBar } from "./components/DesktopTitleBar";
import { LoadingSpinner } from "./components/LoadingSpinner";
import { OfflineBanner } from "./components/OfflineBanner";
import { Toasts } from "./components/Toasts";
import { TooltipLayer } from "./components/TooltipLayer";
import { UpdateOverlay } from "./components/UpdateOverlay";
import { useDesktopUpdate } from "./hooks/useDesktopUpdate";
import { usePageTextDelivery } from "./hooks/usePageTextDelivery";
import { useSelectAllInFields } from "./hooks/useSelectAllInFields";
import { capturePromoCode } from "./lib/auth/promo";
import { withTexts } from "./i18n";
import { useAuthStore, usePromoStore } from "./stores";
import { useSyncStatusEvents } from "./stores/syncStatusStore";

// The screens (router, routes, query client) are a chunk of their own, requested when this script runs.
const screens = import("./Screens");
const Screens = lazy(() => screens);
// The promotion's confirmation loads, with its texts, once there is one to show.
const PromoOverlay = lazy(() =>
  withTexts(["auth"], () => import("./components/PromoOverlay").then((m) => ({ default: m.PromoOverlay }))),
);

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
  const promoApplied = usePromoStore((s) => s.applied !== null && s.applied !== undefined);
  return (
    <>
      <DesktopTitleBar />
      <div className="app-body">
        {blocking ? (
          <UpdateOverlay phase={phase} />
        ) : (
          <Suspense fallback={<LoadingSpinner />}>
            <Screens />
          </Suspense>
        )}
      </div>
      <Toasts />
      <TooltipLayer />
      {!blocking && (
        <>
          {promoApplied && (
            <Suspense fallback={null}>
              <PromoOverlay />
            </Suspense>
          )}
          <OfflineBanner />
        </>
      )}
    </>
  );
}
