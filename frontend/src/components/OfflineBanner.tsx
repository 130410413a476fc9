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
  // In the title bar's free middle: it pushes nothing down when it comes or goes (see styles.css). In a
  // narrow window its text is cut; its tooltip says it whole.
  return (
    <div className="offline-banner" role="status" aria-live="polite" data-testid="offline-banner">
      <WifiOff size={14} aria-hidden="true" />
      <p className="offline-banner-text" title={t("offlineBanner.message")}>
        {t("offlineBanner.message")}
      </p>
      <button type="button" aria-label={t("close")} title={t("close")} onClick={() => setClosed(true)}>
        <X size={14} />
      </button>
    </div>
  );
}
