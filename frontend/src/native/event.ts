// Named events between the native side and the page: listen, stop listening, emit.
import { invoke, transformCallback, unregisterCallback } from "./core";
import { commands } from "./commands";

export interface DesktopEvent<T> {
  event: string;
  id: number;
  payload: T;
}

export type UnlistenFn = () => void;

export type EventTarget = { kind: "Any" } | { kind: "Window"; label: string };

export async function listen<T>(
  event: string,
  handler: (event: DesktopEvent<T>) => void,
  options: { target?: EventTarget } = {},
): Promise<UnlistenFn> {
  const handlerId = transformCallback<DesktopEvent<T>>(handler);
  let eventId: number;
  try {
    eventId = await invoke(commands.eventListen, {
      event,
      target: options.target ?? { kind: "Any" },
      handler: handlerId,
    });
  } catch (error) {
    unregisterCallback(handlerId);
    throw error;
  }
  return () => {
    unregisterCallback(handlerId);
    invoke(commands.eventUnlisten, { event, eventId }).catch(() => {});
  };
}

// Delivers the event to every listener of the application, this page's own included.
export function emit(event: string, payload?: unknown): Promise<void> {
  return invoke(commands.eventEmit, { event, payload: payload ?? null });
}
