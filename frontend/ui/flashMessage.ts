// One transient message under the goal box. Each flash starts its own 5000 ms timer, and when
// a timer ends the line is emptied, whichever message it then shows.

import type { TimerApi } from "../common/clock";

export const FLASH_DURATION_MS = 5000;

/** A failure shows in the error colour, anything else in the note colour. */
export type FlashTone = "note" | "error";

export class FlashLine {
  private message: string | null = null;
  private readonly timers: unknown[] = [];

  constructor(
    private readonly api: TimerApi,
    private readonly onChange: (message: string | null, tone: FlashTone) => void,
  ) {}

  flash(message: string, tone: FlashTone = "note"): void {
    this.message = message;
    this.onChange(message, tone);
    this.timers.push(
      this.api.setTimeout(() => {
        this.message = null;
        this.onChange(null, "note");
      }, FLASH_DURATION_MS),
    );
  }

  current(): string | null {
    return this.message;
  }

  dispose(): void {
    for (const timer of this.timers.splice(0)) this.api.clearTimeout(timer);
  }
}
