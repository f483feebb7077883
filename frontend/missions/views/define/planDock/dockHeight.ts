// The dock's height in the docked layout: pinned tall, or tall while the pointer is over it and
// short again 220 ms after it leaves.

import type { TimerApi } from "../../../../common/clock";

export const DOCK_TALL_STORAGE_KEY = "corvanthe.compiledPlan.dockTall";
export const DOCK_SHRINK_DELAY_MS = 220;

export function readDockPinned(storage: () => Storage | undefined): boolean {
  try {
    return storage()?.getItem(DOCK_TALL_STORAGE_KEY) === "true";
  } catch {
    return false;
  }
}

export function writeDockPinned(storage: () => Storage | undefined, pinned: boolean): void {
  try {
    storage()?.setItem(DOCK_TALL_STORAGE_KEY, pinned ? "true" : "false");
  } catch {
    // the pin then lasts for this page only
  }
}

/** Hover growth: enter grows at once, leave shrinks after the delay unless the pointer came back. */
export class DockHover {
  private timer: unknown = null;

  constructor(
    private readonly timers: TimerApi,
    private readonly onTall: (tall: boolean) => void,
  ) {}

  enter(): void {
    this.cancel();
    this.onTall(true);
  }

  leave(): void {
    this.cancel();
    this.timer = this.timers.setTimeout(() => {
      this.timer = null;
      this.onTall(false);
    }, DOCK_SHRINK_DELAY_MS);
  }

  dispose(): void {
    this.cancel();
  }

  private cancel(): void {
    if (this.timer !== null) this.timers.clearTimeout(this.timer);
    this.timer = null;
  }
}
