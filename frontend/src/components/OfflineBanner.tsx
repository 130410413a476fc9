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
  if (online || closed) return null;
  return (
    <div className="offline-banner" role="status" aria-live="polite">
      <WifiOff size={16} aria-hidden="true" />
      <span>{t("offlineBanner.message")}</span>
      <button type="button" aria-label={t("close")} onClick={() => setClosed(true)}>
        <X size={14} />
      </button>
    </div>
  );
}
