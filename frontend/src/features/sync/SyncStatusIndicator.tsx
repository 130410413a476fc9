// The sync status in the sidebar, drawn by two components the sidebar places separately: the status dot
// (on the avatar's corner, or in a row of its own in the collapsed sidebar) and the status panel above
// the sidebar's footer: a pill with the status text and, when opened, a card with the details and the
// changes that failed or conflicted, each with its two actions.
import { useCallback, useEffect, useRef, useState, type MouseEvent } from "react";
import { useTranslation } from "react-i18next";
import { apiClient } from "../../apiClient";
import { loadInvoke } from "../../lib/desktop/invoke";
import type { ArgsParam, InvokeArgs } from "../../native/core";
import type { AnyCommand, CommandAnswer } from "../../native/commands";
import type { SyncQueueEntry } from "../../lib/desktop/syncReplay";
import { emit } from "../../native/event";
import { queryClient } from "../../queryClient";
import { useLayoutStore } from "../../stores/layoutStore";
import { useSyncStatusStore } from "../../stores/syncStatusStore";
import { commands } from "../../native/commands";

const LOG = "[SyncStatusIndicator]";
const ZERO_OUTCOME = { synced: 0, failed: 0, conflicts: 0 };

/** Invokes a queue command; a failure is logged and yields null, so an action goes on with its next step. */
export async function invokeSyncCommand<C extends AnyCommand>(
  command: C,
  ...args: ArgsParam<C>
): Promise<CommandAnswer<C> | null> {
  try {
    const invoke = await loadInvoke();
    return await invoke<CommandAnswer<C>>(command, (args[0] ?? {}) as InvokeArgs);
  } catch (error) {
    console.warn(`${LOG} ${command} failed:`, error);
    return null;
  }
}

/** Asks every listener (the desktop client's replay among them) for a replay pass. */
export function requestReplay(): void {
  try {
    emit("sync-replay-request", 0).catch(() => {});
  } catch {
    // without the event interface the engine's next cycle asks anyway
  }
}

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

function togglePanel(event: MouseEvent) {
  event.preventDefault();
  event.stopPropagation();
  const { panelOpen, setPanelOpen } = useSyncStatusStore.getState();
  setPanelOpen(!panelOpen);
}

/** The status dot: a small round button whose label is the status text; a click opens or closes the panel. */
export function SyncStatusDot({ className = "" }: { className?: string }) {
  const status = useSyncStatusStore((s) => s.status);
  const panelOpen = useSyncStatusStore((s) => s.panelOpen);
  const label = useSyncStatusLabel();
  return (
    <button
      type="button"
      className={`sync-dot-button ${className}`.trim()}
      data-testid="sync-status-dot"
      data-status={status}
      title={label}
      aria-label={label}
      aria-expanded={panelOpen}
      onClick={togglePanel}
    >
      <span className={`sync-dot sync-${status}`} aria-hidden="true" />
    </button>
  );
}

function operationLabel(t: (key: string, options?: Record<string, unknown>) => string, operation: string): string {
  return t(`syncStatus.op.${operation}`, { defaultValue: operation });
}

function EntryItem({ entry, onDone }: { entry: SyncQueueEntry; onDone: () => Promise<void> }) {
  const { t } = useTranslation("common");
  const conflict = entry.status === "conflict";
  const retry = async (force: boolean) => {
    await invokeSyncCommand(commands.retrySyncEntry, { entry_id: entry.id, force });
    await onDone();
    requestReplay();
  };
  const discard = async () => {
    await invokeSyncCommand(commands.discardSyncEntry, { entry_id: entry.id });
    // What stays on this device is the server's version: the dropped change must not linger in the cache.
    await apiClient
      .restoreServerVersion(entry)
      .catch((error: unknown) => console.warn(`${LOG} restoring the server version failed:`, error));
    void queryClient.invalidateQueries();
    await onDone();
    // The zero report makes the native side count the queue again and announce it. It also ends a replay
    // pass natively (which holds the queue's compaction off), so while a pass runs its own report does it.
    if (!apiClient._replayInProgress) await invokeSyncCommand(commands.reportReplayOutcome, { outcome: ZERO_OUTCOME });
  };
  return (
    <li className="sync-entry" data-testid="sync-entry" data-entry-id={entry.id}>
      {/* Blocks, not spans: WebKitGTK's accessibility tree drops the text of span items of a flex row. */}
      <div className="sync-entry-head">
        <div className="sync-entry-op">{operationLabel(t, entry.operation)}</div>
        <div className={`sync-badge ${conflict ? "conflict" : "failed"}`}>
          {t(conflict ? "syncStatus.conflictTitle" : "syncStatus.failedTitle")}
        </div>
      </div>
      {entry.last_error && <p className="sync-entry-error">{entry.last_error}</p>}
      <div className="sync-entry-actions">
        {conflict ? (
          <>
            <button type="button" className="button small primary" onClick={() => void retry(true)}>
              {t("syncStatus.overwriteServer")}
            </button>
            <button type="button" className="button small" onClick={() => void discard()}>
              {t("syncStatus.keepServer")}
            </button>
          </>
        ) : (
          <>
            <button type="button" className="button small primary" onClick={() => void retry(false)}>
              {t("syncStatus.retry")}
            </button>
            <button
              type="button"
              className="button small"
              title={t("syncStatus.discardCreateWarning")}
              onClick={() => void discard()}
            >
              {t("syncStatus.discard")}
            </button>
          </>
        )}
      </div>
    </li>
  );
}

/** The pill and, while the panel is open, the card of details; draws nothing when neither shows. */
export function SyncStatusPanel() {
  const { t } = useTranslation("common");
  const status = useSyncStatusStore((s) => s.status);
  const pending = useSyncStatusStore((s) => s.pending);
  const failed = useSyncStatusStore((s) => s.failed);
  const conflicts = useSyncStatusStore((s) => s.conflicts);
  const panelOpen = useSyncStatusStore((s) => s.panelOpen);
  const pillVisible = useSyncStatusStore((s) => s.pillVisible);
  const collapsed = useLayoutStore((s) => s.sidebarCollapsed);
  const label = useSyncStatusLabel();
  const [entries, setEntries] = useState<SyncQueueEntry[]>([]);
  const loads = useRef(0);
  const attention = failed + conflicts;

  const reload = useCallback(async () => {
    const load = ++loads.current;
    const list = await invokeSyncCommand(commands.getFailedSyncEntries);
    if (load === loads.current) setEntries(Array.isArray(list) ? list : []);
  }, []);

  useEffect(() => {
    if (panelOpen && attention > 0) void reload();
  }, [panelOpen, failed, conflicts, attention, reload]);

  // Once a replay has delivered changes, the screens read again what the server now holds.
  useEffect(
    () =>
      apiClient.onReplayFinished((outcome) => {
        if (outcome.synced > 0) void queryClient.invalidateQueries();
      }),
    [],
  );

  useEffect(() => {
    if (!panelOpen) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") useSyncStatusStore.getState().setPanelOpen(false);
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [panelOpen]);

  const pillShown = pillVisible || panelOpen;
  const detailsShown = panelOpen && (attention > 0 || pending > 0 || status === "offline");
  if (!pillShown && !detailsShown) return null;
  return (
    <div className={`sync-panel${collapsed ? " collapsed" : ""}`} data-testid="sync-status-panel">
      {pillShown && (
        <button
          type="button"
          className="sync-pill"
          title={label}
          aria-label={label}
          aria-expanded={panelOpen}
          onClick={togglePanel}
        >
          <span className={`sync-dot small sync-${status}`} aria-hidden="true" />
          <div className="sync-pill-text">{label}</div>
        </button>
      )}
      {detailsShown && (
        <div className="sync-card" role="region" aria-label={label}>
          {pending > 0 && <p className="sync-card-line">{t("syncStatus.pendingDetail", { count: pending })}</p>}
          {status === "offline" && <p className="sync-card-line muted">{t("syncStatus.offlineHint")}</p>}
          {attention > 0 && (
            <>
              <h4 className="sync-card-title">{t("syncStatus.failedWithCount", { count: attention })}</h4>
              <ul className="sync-entries">
                {entries.map((entry) => (
                  <EntryItem key={entry.id} entry={entry} onDone={reload} />
                ))}
              </ul>
            </>
          )}
        </div>
      )}
    </div>
  );
}
