// Views read services through this hook: a service offers subscribe and a read function, and
// the view re-renders after each change. The read result is cached per change, so reads that
// build a fresh value are safe.

import { useCallback, useRef, useSyncExternalStore } from "react";

type Subscribe = (listener: () => void) => () => void;

export function useService<T>(subscribe: Subscribe, read: () => T): T {
  const cache = useRef<{ version: number; value: T } | null>(null);
  const version = useRef(0);
  const subscribeAndCount = useCallback(
    (onChange: () => void) =>
      subscribe(() => {
        version.current += 1;
        onChange();
      }),
    [subscribe],
  );
  const snapshot = () => {
    if (!cache.current || cache.current.version !== version.current) {
      cache.current = { version: version.current, value: read() };
    }
    return cache.current.value;
  };
  return useSyncExternalStore(subscribeAndCount, snapshot, snapshot);
}
