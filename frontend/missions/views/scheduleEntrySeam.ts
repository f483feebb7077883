// The one "entry to schedule" of the frame: the history entry the History tab's Schedule or the
// Macros view's schedule-a-macro handed over. The Schedule tab opens its form for it and clears
// it when the form closes.

import { ListenerSet } from "../../common/listenerSet";
import type { ScheduleHistoryEntry } from "../schedule/scheduleRuntime";

export class ScheduleEntrySeam {
  private entry: ScheduleHistoryEntry | null = null;
  private readonly listeners = new ListenerSet();

  subscribe = (listener: () => void): (() => void) => this.listeners.subscribe(listener);
  getSnapshot = (): ScheduleHistoryEntry | null => this.entry;

  set(entry: ScheduleHistoryEntry): void {
    this.entry = entry;
    this.listeners.notify();
  }

  clear(): void {
    if (this.entry === null) return;
    this.entry = null;
    this.listeners.notify();
  }
}
