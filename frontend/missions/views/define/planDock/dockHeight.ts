// The dock's height in the docked layout: pinned tall, or tall while the pointer rests over it and
// short again 220 ms after it leaves. Growing moves the dock's top, and with it the header and the
// run controls: a pointer on its way to Start must not have the button jump away under it, so the
// dock grows only once the pointer has rested a moment, and a press holds the height it has until
// the pointer leaves.

import type { TimerApi } from "../../../../common/clock";

export const DOCK_TALL_STORAGE_KEY = "corvanthe.compiledPlan.dockTall";
export const DOCK_SHRINK_DELAY_MS = 220;
export const DOCK_GROW_DELAY_MS = 400;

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

/** Hover growth: grows a rest after enter, shrinks the delay after leave unless the pointer came back. */
export class DockHover {
  private timer: unknown = null;
  private held = false;

  constructor(
    private readonly timers: TimerApi,
    private readonly onTall: (tall: boolean) => void,
  ) {}

  enter(): void {
    this.cancel();
    if (!this.held) this.later(DOCK_GROW_DELAY_MS, true);
  }

  /** A press inside the dock: the height stays as it is until the pointer leaves. */
  press(): void {
    this.cancel();
    this.held = true;
  }

  leave(): void {
    this.cancel();
    this.held = false;
    this.later(DOCK_SHRINK_DELAY_MS, false);
  }

  dispose(): void {
    this.cancel();
  }

  private later(ms: number, tall: boolean): void {
    this.timer = this.timers.setTimeout(() => {
      this.timer = null;
      this.onTall(tall);
    }, ms);
  }

  private cancel(): void {
    if (this.timer !== null) this.timers.clearTimeout(this.timer);
    this.timer = null;
  }
}
