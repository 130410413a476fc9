// The page's one connectivity flag. It starts online; a transport failure of a request (markOffline) or
// the browser's "offline" event sets it offline, and only a successful reachability probe of the server
// through the native side sets it online again.
import { recordLatencySample } from "../linkQuality";
import { invokeCommand } from "./invoke";
import { commands } from "../../native/commands";

export const PROBE_INTERVAL_MS = 15_000;

type Listener = (online: boolean) => void;

let online = true;
const listeners = new Set<Listener>();
let probeTarget = "";
let pendingProbe: Promise<void> | null = null;
let monitorStarted = false;
let monitorTimer: ReturnType<typeof setInterval> | undefined;

export function isOnline(): boolean {
  return online;
}

export function onConnectivityChange(listener: Listener): () => void {
  const entry: Listener = (value) => listener(value);
  listeners.add(entry);
  return () => {
    listeners.delete(entry);
  };
}

export function setOnline(value: boolean): void {
  if (value === online) return;
  online = value;
  for (const listener of [...listeners]) listener(value);
}

export function markOffline(): void {
  setOnline(false);
  if (probeTarget) void probeServer();
}

export function probeServer(): Promise<void> {
  if (!probeTarget) return Promise.resolve();
  if (pendingProbe) return pendingProbe;
  const target = probeTarget;
  const started = Date.now();
  const probe = invokeCommand(commands.checkServerReachable, { server_url: target })
    .then((reachable) => {
      if (reachable === true) {
        recordLatencySample(Date.now() - started);
        setOnline(true);
      }
    })
    .catch(() => {
      // a failed probe changes nothing
    })
    .finally(() => {
      pendingProbe = null;
    });
  pendingProbe = probe;
  return probe;
}

export function startConnectivityMonitor(serverUrl: string): void {
  if (monitorStarted) return;
  monitorStarted = true;
  probeTarget = serverUrl;
  invokeCommand(commands.setServerUrl, { server_url: serverUrl }).catch(() => {});
  window.addEventListener("online", () => void probeServer());
  window.addEventListener("offline", () => setOnline(false));
  monitorTimer = setInterval(() => void probeServer(), PROBE_INTERVAL_MS);
  void probeServer();
}

/** Puts the module back to its state at page load (tests only; the real monitor lives with the page). */
export function resetConnectivityForTests(): void {
  clearInterval(monitorTimer);
  online = true;
  listeners.clear();
  probeTarget = "";
  pendingProbe = null;
  monitorStarted = false;
}
