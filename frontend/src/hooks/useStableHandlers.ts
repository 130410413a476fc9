// Handlers whose identity never changes but which always run the latest functions given: rows of long
// lists take them as props and stay memoised while their parent renders again.
import { useLayoutEffect, useMemo, useRef } from "react";

type Call = (...args: unknown[]) => unknown;

export function useStableHandlers<T extends object>(handlers: T): T {
  const latest = useRef(handlers);
  useLayoutEffect(() => {
    latest.current = handlers;
  });
  // The names are fixed for the caller's lifetime; the functions are read at call time.
  return useMemo(() => {
    const stable: Record<string, Call> = {};
    for (const name of Object.keys(handlers)) {
      stable[name] = (...args) => (Reflect.get(latest.current, name) as Call)(...args);
    }
    return stable as unknown as T;
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the names are fixed for the caller's lifetime
  }, []);
}
