// The desktop client's way to the native cache: typed command calls, cache writes in the background
// (whose failure is only logged) and the cached user's id.
import { loadInvoke } from "./invoke";
import { dropLocalYjs } from "./localStores";
import type { ArgsParam, InvokeArgs } from "../../native/core";
import { commands, type AnyCommand, type CommandAnswer, type CommandArgs } from "../../native/commands";

/** The prefix of the desktop client's log lines. */
export const LOG = "[DesktopApiClient]";

/** Calls a command whose name was taken from the typed map by a helper that hands it on. */
export function invokeNamed<T = unknown>(command: string, args: InvokeArgs = {}): Promise<T> {
  return loadInvoke().then((invoke) => invoke<T>(command, args));
}

/** Calls a command of the typed map with its arguments. */
export function invokeLocal<C extends AnyCommand>(command: C, ...args: ArgsParam<C>): Promise<CommandAnswer<C>> {
  return invokeNamed<CommandAnswer<C>>(command, (args[0] ?? {}) as InvokeArgs);
}

/** Writes to the cache without waiting; a failure is logged. */
export function cacheInBackground<C extends AnyCommand>(command: C, args: CommandArgs<C>): void {
  invokeNamed(command, args as InvokeArgs).catch((error) =>
    console.warn(`${LOG} cache write failed (${command}):`, error),
  );
}

/** Caches pages without waiting; the local stores of the pages the cache evicted go with them. */
export function cachePagesInBackground<C extends typeof commands.cachePage | typeof commands.cachePages>(
  command: C,
  args: CommandArgs<C>,
): void {
  invokeNamed<unknown>(command, args as InvokeArgs)
    .then((evicted) => dropEvicted(evicted))
    .catch((error) => console.warn(`${LOG} cache write failed (${command}):`, error));
}

/** Drops the local stores of the pages a cache write answered as evicted. */
export function dropEvicted(evicted: unknown): void {
  if (Array.isArray(evicted)) for (const id of evicted) if (typeof id === "string") dropLocalYjs(id);
}

/** The id of the user the cache was written for; "" when none (or the cache cannot be read). */
export async function getCachedUserId(): Promise<string> {
  try {
    const user = await invokeLocal(commands.getCachedUser);
    return typeof user?.id === "string" ? user.id : "";
  } catch {
    return "";
  }
}

/** A random version 4 UUID from the web view's cryptographic generator. */
export function newId(): string {
  return crypto.randomUUID();
}
