// Timers over the global ones (the fake ones where a test fakes them) that a teardown clears (tests
// only): a service's debounced save or deadline a test left pending ends with the test.

import type { TimerApi } from "../common/clock";

export function clearableTimers(): TimerApi & { clearAll(): void } {
  const pending = new Map<unknown, (handle: unknown) => void>();
  return {
    setTimeout(callback, ms) {
      const handle: unknown = setTimeout(() => {
        pending.delete(handle);
        callback();
      }, ms);
      // The clear of the timers that armed it: a test may switch fake timers off before its teardown.
      const clear = clearTimeout;
      pending.set(handle, (h) => clear(h as never));
      return handle;
    },
    clearTimeout(handle) {
      pending.get(handle)?.(handle);
      pending.delete(handle);
    },
    clearAll() {
      for (const [handle, clear] of pending) clear(handle);
      pending.clear();
    },
  };
}
