// Confirms a promotion the server applied at sign-up. The sponsor's name comes from the server and is
// rendered as text only.
import { useTranslation } from "react-i18next";
import { Check, X } from "lucide-react";
import { usePromoStore } from "../stores/promoStore";
import { useEscapeKey } from "../hooks/useEscapeKey";

function longDate(text: string | undefined, language: string): string | null {
  if (!text) return null;
  const date = new Date(text);
  if (Number.isNaN(date.getTime())) return null;
  return date.toLocaleDateString(language, { year: "numeric", month: "long", day: "numeric" });
}

export function PromoOverlay() {
  const { t, i18n } = useTranslation("auth");
  const applied = usePromoStore((s) => s.applied);
  const dismiss = usePromoStore((s) => s.dismissPromo);
  useEscapeKey(dismiss, Boolean(applied));
  if (!applied) return null;
  const validUntil = longDate(applied.expires_at, i18n.language);
  return (
    <div className="modal-backdrop" onClick={dismiss}>
      <div
        className="modal-card promo-card"
        role="dialog"
        aria-modal="true"
        aria-labelledby="promo-success-title"
        onClick={(event) => event.stopPropagation()}
      >
        <button type="button" className="modal-close" aria-label={t("promo.close")} onClick={dismiss}>
          <X size={16} />
        </button>
        <div className="promo-badge">
          <Check size={22} />
        </div>
        <h2 id="promo-success-title">{t("promo.title")}</h2>
        <p>{t("promo.thanksTo", { sponsor: applied.sponsor_name ?? "" })}</p>
        <dl className="promo-list">
          <dt>{t("promo.dailyCredits")}</dt>
          <dd>{applied.daily_limit_credits}</dd>
          <dt>{t("promo.weeklyCredits")}</dt>
          <dd>{applied.weekly_limit_credits}</dd>
          {validUntil && (
            <>
              <dt>{t("promo.validUntil")}</dt>
              <dd>{validUntil}</dd>
            </>
          )}
        </dl>
        <button type="button" className="button primary" onClick={dismiss}>
          {t("promo.cta")}
        </button>
      </div>
    </div>
  );
}
