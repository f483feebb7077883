// Timers over the global ones (the fake ones where a test fakes them) that a teardown ends (tests
// only): a service's debounced save or deadline a test left pending ends with the test.

import { afterEach } from "vitest";
import type { TimerApi } from "../common/clock";

interface Pending {
  callback: () => void;
  due: number;
  /** The clear of the timers that armed it: a test may switch fake timers off before its teardown. */
  clear: (handle: unknown) => void;
}

function trackedTimers() {
  const pending = new Map<unknown, Pending>();
  const api: TimerApi = {
    setTimeout(callback, ms) {
      const handle: unknown = setTimeout(() => {
        pending.delete(handle);
        callback();
      }, ms);
      const clear = clearTimeout;
      pending.set(handle, { callback, due: Date.now() + ms, clear: (h) => clear(h as never) });
      return handle;
    },
    clearTimeout(handle) {
      pending.get(handle)?.clear(handle);
      pending.delete(handle);
    },
  };
  /** Clears every pending timer and answers their callbacks, the soonest due first. */
  const takeAll = (): (() => void)[] => {
    const taken = [...pending].sort(([, a], [, b]) => a.due - b.due);
    for (const [handle, timer] of taken) timer.clear(handle);
    pending.clear();
    return taken.map(([, timer]) => timer.callback);
  };
  return { api, takeAll };
}

/** Timers a test's teardown clears with `clearAll()`: what they left pending never runs. */
export function clearableTimers(): TimerApi & { clearAll(): void } {
  const { api, takeAll } = trackedTimers();
  return { ...api, clearAll: () => void takeAll() };
}

const settling = new Set<() => Promise<void>>();
/** Rounds of callbacks a settle runs; what is still armed after them is cleared. */
const SETTLE_ROUNDS = 5;

afterEach(async () => {
  for (const settle of settling) await settle();
});

/**
 * Timers for services a suite builds once and its tests drive. As each test ends, what it left
 * pending runs at once, as if its time had come (a debounced save is written, a kept record let
 * go), a few rounds deep for what those runs arm in turn; the rest is cleared. The suite's next
 * test starts with nothing of the last one armed.
 */
export function settlingTimers(): TimerApi {
  const { api, takeAll } = trackedTimers();
  settling.add(async () => {
    for (let round = 0; round < SETTLE_ROUNDS; round++) {
      const due = takeAll();
      if (due.length === 0) return;
      for (const callback of due) callback();
      // What the callbacks started (a write through the door) goes on before the next round.
      await new Promise<void>((resolve) => setImmediate(resolve));
    }
    takeAll();
  });
  return api;
}
