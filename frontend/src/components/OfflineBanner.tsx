import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { WifiOff, X } from "lucide-react";
import { useOnline } from "../hooks/useOnline";

export function OfflineBanner() {
  const { t } = useTranslation("common");
  const online = useOnline();
  const [closed, setClosed] = useState(false);
  useEffect(() => {
    if (!online) setClosed(false);
  }, [online]);
  const shown = !online && !closed;
  // Leaves room below the title bar for the banner, so it covers nothing.
  useEffect(() => {
    document.documentElement.classList.toggle("offline-banner-shown", shown);
    return () => document.documentElement.classList.remove("offline-banner-shown");
  }, [shown]);
  if (!shown) return null;
  return (
    <div className="offline-banner" role="status" aria-live="polite">
      <WifiOff size={16} aria-hidden="true" />
      <p className="offline-banner-text">{t("offlineBanner.message")}</p>
      <button type="button" aria-label={t("close")} onClick={() => setClosed(true)}>
        <X size={14} />
      </button>
    </div>
  );
}
