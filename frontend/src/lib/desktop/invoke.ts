// The framework's command invoker, loaded on first use and kept for the life of the page.
// A command answers with its JSON value or rejects with its error string; the string is turned into an
// Error object here so callers can log and compare messages alike.
import { invokeByName, type ArgsParam, type InvokeArgs } from "../../native/core";
import type { AnyCommand, CommandAnswer } from "../../native/commands";

export type Invoke = <T = unknown>(command: string, args?: InvokeArgs) => Promise<T>;

let loaded: Promise<Invoke> | null = null;

function asError(reason: unknown): Error {
  return reason instanceof Error ? reason : new Error(typeof reason === "string" ? reason : String(reason));
}

export function loadInvoke(): Promise<Invoke> {
  if (!loaded) {
    const wrapped: Invoke = (command, args) =>
      invokeByName(command, args ?? {}).catch((reason: unknown) => {
        throw asError(reason);
      }) as Promise<never>;
    loaded = Promise.resolve(wrapped);
  }
  return loaded;
}

/** Calls a command of the typed map; a rejection arrives as an Error. */
export async function invokeCommand<C extends AnyCommand>(
  command: C,
  ...args: ArgsParam<C>
): Promise<CommandAnswer<C>> {
  const invoke = await loadInvoke();
  return invoke<CommandAnswer<C>>(command, (args[0] ?? {}) as InvokeArgs);
}
