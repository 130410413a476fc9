// Installs the native bridge stand-in on the test's window.
import "../../devserver/bridge-standin.js";

// The stand-in's command areas register themselves; they are read when the stand-in is installed.
import.meta.glob("../../devserver/standin/*.js", { eager: true });

export interface StandIn {
  calls: Array<{ cmd: string; args: Record<string, unknown> }>;
  overrides: Record<string, (args: Record<string, unknown>) => unknown>;
  updatePhase: unknown;
  restarts: number;
  emit(event: string, payload: unknown): void;
  reset(): void;
}

declare global {
  var installBridgeStandIn: (win: Window, options?: Record<string, unknown>) => StandIn;
}

export function installStandIn(options: Record<string, unknown> = {}): StandIn {
  const standin = globalThis.installBridgeStandIn(window, options);
  standin.reset();
  return standin;
}

export const called = (standin: StandIn, cmd: string) => standin.calls.filter((c) => c.cmd === cmd);

/** Lets pending promise chains and background invocations run. */
export const settle = (ms = 20) => new Promise((resolve) => setTimeout(resolve, ms));

export interface QueueEntry {
  id: number;
  operation: string;
  entity_type: string;
  entity_id: string;
  payload: string;
  status: string;
  retries: number;
  last_error: string | null;
}

export interface QueueingStandIn extends StandIn {
  enqueue(operation: string, entityType: string, entityId: string, payload: unknown): QueueEntry;
  queue(): QueueEntry[];
  reports?: Array<{ synced: number; failed: number; conflicts: number }>;
}
