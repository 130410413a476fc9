// The sync status in the sidebar: the status dot and the status panel, placed separately by the sidebar.
import { useTranslation } from "react-i18next";
import { useSyncStatusStore } from "../../stores/syncStatusStore";

/** The status text of the store's status and pending count. */
export function useSyncStatusLabel(): string {
  const { t } = useTranslation("common");
  const status = useSyncStatusStore((s) => s.status);
  const pending = useSyncStatusStore((s) => s.pending);
  if (status === "syncing") return t("syncStatus.syncing", { count: pending });
  if (status === "offline")
    return pending > 0 ? t("syncStatus.offlineWithPending", { count: pending }) : t("syncStatus.offline");
  if (status === "error") return t("syncStatus.error");
  return t("syncStatus.synced");
}

export function SyncStatusDot() {
  const status = useSyncStatusStore((s) => s.status);
  const label = useSyncStatusLabel();
  return <span className={`sync-dot sync-${status}`} data-testid="sync-status-dot" title={label} aria-label={label} role="img" />;
}

/** The pill and the card of details; draws nothing until the panel is built out. */
export function SyncStatusPanel() {
  return null;
}
