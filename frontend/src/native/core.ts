// Invokes native commands over the desktop shell's message channel. The shell installs its bridge only
// in the top-level page of the app's own origin; elsewhere every call rejects.
// Commands answer with a JSON value or reject with one message string.
import type { AnyCommand, CommandAnswer, CommandArgs } from "./commands";

interface DesktopInternals {
  invoke(cmd: string, args?: unknown): Promise<unknown>;
  transformCallback(callback: (data: unknown) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
  metadata: { currentWindow: { label: string } };
}

declare global {
  interface Window {
    __TAMRI_INTERNALS__?: DesktopInternals;
  }
}

export type InvokeArgs = Record<string, unknown> | ArrayBuffer | Uint8Array;

function internals(): DesktopInternals {
  const bridge = window.__TAMRI_INTERNALS__;
  if (!bridge) throw new Error("desktop bridge unavailable");
  return bridge;
}

export function isDesktop(): boolean {
  return window.__TAMRI_INTERNALS__ !== undefined;
}

/** The arguments of a command: optional when it takes none or only optional ones. */
export type ArgsParam<C> =
  Record<never, never> extends CommandArgs<C> ? [args?: CommandArgs<C>] : [args: CommandArgs<C>];

/** Calls a command of the typed map with its arguments; answers what the map says it answers. */
export function invoke<C extends AnyCommand>(cmd: C, ...args: ArgsParam<C>): Promise<CommandAnswer<C>> {
  return invokeByName<CommandAnswer<C>>(cmd, (args[0] ?? {}) as InvokeArgs);
}

/** Calls a command by a name given from elsewhere (a name taken from the typed map and handed on). */
export function invokeByName<T>(cmd: string, args: InvokeArgs = {}): Promise<T> {
  try {
    return internals().invoke(cmd, args) as Promise<T>;
  } catch (error) {
    return Promise.reject(error);
  }
}

// Registers a callback the native side can call by its id (event delivery).
export function transformCallback<T>(callback: (data: T) => void, once = false): number {
  return internals().transformCallback(callback as (data: unknown) => void, once);
}

export function unregisterCallback(id: number): void {
  window.__TAMRI_INTERNALS__?.unregisterCallback(id);
}

export function currentWindowLabel(): string {
  return window.__TAMRI_INTERNALS__?.metadata.currentWindow.label ?? "main";
}
