// A write that runs once, a fixed time after the last request (a burst gives one write).

import type { TimerApi } from "./clock";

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

  /** Whether a write is waiting for its time. */
  get isPending(): boolean {
    return this.pending !== null;
  }

  cancel(): void {
    if (this.pending !== null) this.timers.clearTimeout(this.pending);
    this.pending = null;
  }
}
