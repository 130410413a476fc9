// The update overlay below the title bar: a spinner first (a quick check does not flash the card),
// then a card with the phase, an animated ellipsis and the progress bar.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { updateProgress, type UpdatePhase } from "../hooks/useDesktopUpdate";
import { LoadingSpinner } from "./LoadingSpinner";
import { Logo } from "./Logo";

export const CHECKING_CARD_DELAY_MS = 1200;

export function UpdateOverlay({ phase }: { phase: UpdatePhase }) {
  const { t } = useTranslation("common");
  const [cardAllowed, setCardAllowed] = useState(false);
  const [dots, setDots] = useState(0);
  useEffect(() => {
    const timer = setTimeout(() => setCardAllowed(true), CHECKING_CARD_DELAY_MS);
    const dotTimer = setInterval(() => setDots((d) => (d + 1) % 4), 400);
    return () => {
      clearTimeout(timer);
      clearInterval(dotTimer);
    };
  }, []);
  if (phase.phase === "checking" && !cardAllowed) return <LoadingSpinner />;

  let title: string | null = null;
  let subtitle: string | null = null;
  switch (phase.phase) {
    case "checking":
      title = t("update.checking");
      break;
    case "available":
    case "downloading":
      title = t("update.updating");
      subtitle = t("update.version", { version: phase.version });
      break;
    case "installing":
      title = t("update.installing");
      subtitle = t("update.version", { version: phase.version });
      break;
    case "ready":
      title = t("update.restarting");
      subtitle = t("update.version", { version: phase.version });
      break;
    default:
      break;
  }
  if (!title) return <LoadingSpinner />;
  const progress = updateProgress(phase);
  const percent = progress === null ? null : Math.round(progress * 100);
  return (
    <div className="update-overlay">
      <div className="update-card">
        <Logo src="/logo-small.png" className="pulse update-logo" />
        <h2>
          {title}
          <span className="ellipsis-slot">{".".repeat(dots)}</span>
        </h2>
        <div
          className="update-progress"
          role="progressbar"
          aria-label={title}
          aria-valuemin={0}
          aria-valuemax={100}
          {...(percent === null ? {} : { "aria-valuenow": percent })}
        >
          {percent === null ? (
            <div className="update-progress-bar indeterminate" />
          ) : (
            <div className="update-progress-bar" style={{ width: `${percent}%` }} />
          )}
        </div>
        {subtitle && <p className="update-subtitle">{subtitle}</p>}
      </div>
    </div>
  );
}
