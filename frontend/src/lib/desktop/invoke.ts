// The framework's command invoker, loaded on first use and kept for the life of the page.
// A command answers with its JSON value or rejects with its error string; the string is turned into an
// Error object here so callers can log and compare messages alike.
import { invoke as nativeInvoke, type InvokeArgs } from "../../native/core";

export type Invoke = <T = unknown>(command: string, args?: InvokeArgs) => Promise<T>;

let loaded: Promise<Invoke> | null = null;

function asError(reason: unknown): Error {
  return reason instanceof Error ? reason : new Error(typeof reason === "string" ? reason : String(reason));
}

export function loadInvoke(): Promise<Invoke> {
  if (!loaded) {
    const wrapped: Invoke = (command, args) =>
      nativeInvoke(command, args ?? {}).catch((reason: unknown) => {
        throw asError(reason);
      }) as Promise<never>;
    loaded = Promise.resolve(wrapped);
  }
  return loaded;
}

export async function invokeCommand<T = unknown>(command: string, args?: InvokeArgs): Promise<T> {
  const invoke = await loadInvoke();
  return invoke<T>(command, args);
}
