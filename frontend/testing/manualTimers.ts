// Timers a test fires by hand (tests only): nothing runs until the test says how far time has gone.

export function manualTimers() {
  let next = 0;
  const pending = new Map<number, { run: () => void; ms: number }>();
  return {
    setTimeout: (run: () => void, ms: number) => {
      pending.set(++next, { run, ms });
      return next;
    },
    clearTimeout: (handle: unknown) => void pending.delete(handle as number),
    /** Fires every timer set for at most `ms`. */
    fire(ms: number) {
      for (const [handle, timer] of [...pending])
        if (timer.ms <= ms) {
          pending.delete(handle);
          timer.run();
        }
    },
  };
}
