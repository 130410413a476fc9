// Follows the native update task: the "update-status" event and the update_status command. While the
// native side checks (at most 5 s), downloads, installs or is about to restart, the overlay holds the
// interface; once it has let the user in it never returns, and a later update is offered as a prompt.
import { useEffect, useRef, useState } from "react";
import i18n from "i18next";
import { invoke } from "../native/core";
import { listen } from "../native/event";
import { relaunch } from "../native/process";
import { toast } from "../stores/toastStore";

export type { UpdatePhase } from "../native/records";
import type { UpdatePhase } from "../native/records";
import { commands } from "../native/commands";

export const CHECKING_TIMEOUT_MS = 5000;
export const POLL_INTERVAL_MS = 2000;
export const RESTART_DELAY_MS = 600;
export const RESTART_PROMPT_MS = 30_000;

export interface UpdateOverlayState {
  blocking: boolean;
  restartPrompt: boolean;
  failureToast: boolean;
}

export function updateOverlayState(phase: UpdatePhase, elapsedMs: number, released: boolean): UpdateOverlayState {
  const failedDownload = phase.phase === "failed" && phase.stage === "download";
  if (released) return { blocking: false, restartPrompt: phase.phase === "ready", failureToast: failedDownload };
  if (phase.phase === "checking")
    return { blocking: elapsedMs < CHECKING_TIMEOUT_MS, restartPrompt: false, failureToast: false };
  const blocking = ["available", "downloading", "installing", "ready"].includes(phase.phase);
  return { blocking, restartPrompt: false, failureToast: failedDownload };
}

export function updateProgress(phase: UpdatePhase): number | null {
  switch (phase.phase) {
    case "available":
      return 0;
    case "downloading":
      return typeof phase.total === "number" && phase.total > 0
        ? Math.min(1, Math.max(0, phase.downloaded / phase.total))
        : null;
    case "installing":
    case "ready":
      return 1;
    default:
      return null;
  }
}

function restart() {
  relaunch().catch((error) => console.warn("[useDesktopUpdate] relaunch failed:", error));
}

export function useDesktopUpdate(): { blocking: boolean; phase: UpdatePhase } {
  const [phase, setPhaseState] = useState<UpdatePhase>({ phase: "checking" });
  const [timedOut, setTimedOut] = useState(false);
  const [released, setReleased] = useState(false);
  const promptShown = useRef(false);
  const failureShown = useRef(false);
  const phaseText = useRef(JSON.stringify(phase));

  const takePhase = (next: UpdatePhase) => {
    const text = JSON.stringify(next);
    if (text === phaseText.current) return;
    phaseText.current = text;
    setPhaseState(next);
  };

  useEffect(() => {
    let disposed = false;
    let unlisten: (() => void) | undefined;
    (async () => {
      try {
        const stop = await listen<UpdatePhase>("update-status", (event) => {
          if (!disposed) takePhase(event.payload);
        });
        if (disposed) stop();
        else unlisten = stop;
      } catch (error) {
        console.warn("[useDesktopUpdate] cannot listen for update-status:", error);
      }
      if (disposed) return;
      try {
        const answer = await invoke(commands.updateStatus);
        if (!disposed && answer) takePhase(answer);
      } catch (error) {
        console.warn("[useDesktopUpdate] update_status failed:", error);
        if (!disposed) takePhase({ phase: "upToDate" });
      }
    })();
    return () => {
      disposed = true;
      unlisten?.();
    };
  }, []);

  // The check's time limit matters only while the overlay may still hold the interface: once the user
  // is in, the timer is dropped, so that it does not render the whole application again for nothing.
  useEffect(() => {
    if (released) return;
    const timer = setTimeout(() => setTimedOut(true), CHECKING_TIMEOUT_MS);
    return () => clearTimeout(timer);
  }, [released]);

  const view = updateOverlayState(phase, timedOut ? CHECKING_TIMEOUT_MS : 0, released);

  useEffect(() => {
    if (!view.blocking && !released) setReleased(true);
  }, [view.blocking, released]);

  // Poll while the overlay holds the interface and the new version is not ready yet.
  useEffect(() => {
    if (!view.blocking || phase.phase === "ready") return;
    let disposed = false;
    const timer = setInterval(() => {
      invoke(commands.updateStatus)
        .then((answer) => {
          if (!disposed && answer) takePhase(answer);
        })
        .catch((error) => console.warn("[useDesktopUpdate] update_status failed:", error));
    }, POLL_INTERVAL_MS);
    return () => {
      disposed = true;
      clearInterval(timer);
    };
  }, [view.blocking, phase.phase]);

  useEffect(() => {
    if (!(view.blocking && phase.phase === "ready")) return;
    const timer = setTimeout(restart, RESTART_DELAY_MS);
    return () => clearTimeout(timer);
  }, [view.blocking, phase.phase]);

  useEffect(() => {
    if (view.restartPrompt && !promptShown.current) {
      promptShown.current = true;
      toast.info(
        i18n.t("update.readyToast", { ns: "common" }),
        { label: i18n.t("update.restartNow", { ns: "common" }), onClick: restart },
        RESTART_PROMPT_MS,
      );
    }
    if (view.failureToast && !failureShown.current) {
      failureShown.current = true;
      toast.error(i18n.t("update.failedToast", { ns: "common" }));
    }
  }, [view.restartPrompt, view.failureToast]);

  return { blocking: view.blocking, phase };
}

/**
 * The update task's current phase, for screens that show it (settings): read once from the native side
 * and followed through "update-status". Null until the first answer; failures leave it null.
 */
export function useUpdatePhase(): UpdatePhase | null {
  const [phase, setPhase] = useState<UpdatePhase | null>(null);
  useEffect(() => {
    let disposed = false;
    let unlisten: (() => void) | undefined;
    listen<UpdatePhase>("update-status", (event) => {
      if (!disposed) setPhase(event.payload);
    })
      .then((stop) => (disposed ? stop() : (unlisten = stop)))
      .catch((error) => console.warn("[useDesktopUpdate] cannot listen for update-status:", error));
    invoke(commands.updateStatus)
      .then((answer) => {
        if (!disposed && answer) setPhase((current) => current ?? answer);
      })
      .catch((error) => console.warn("[useDesktopUpdate] update_status failed:", error));
    return () => {
      disposed = true;
      unlisten?.();
    };
  }, []);
  return phase;
}
