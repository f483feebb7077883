// A write that runs once, a fixed time after the last request (a burst gives one write).

export interface TimerApi {
  setTimeout(callback: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export const browserTimers: TimerApi = {
  setTimeout: (callback, ms) => globalThis.setTimeout(callback, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
};

export class DebouncedWriter {
  private pending: unknown = null;

  constructor(
    private readonly timers: TimerApi,
    private readonly delayMs: number,
    private readonly write: () => void,
  ) {}

  schedule(): void {
    this.cancel();
    this.pending = this.timers.setTimeout(() => {
      this.pending = null;
      this.write();
    }, this.delayMs);
  }

  cancel(): void {
    if (this.pending !== null) this.timers.clearTimeout(this.pending);
    this.pending = null;
  }
}
