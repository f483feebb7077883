// The frame's roads out of the Tailor panel: a compiled plan loaded into Define or run, its
// history entry handed to the Schedule tab, and the Skills view. Each closes the panel once the
// frame has taken over; a load the engine refuses (a run under way) leaves the panel open.

import type { FrameLayout } from "./frameLayout";
import type { HistoryCallbacks } from "../missions/views/historyCallbacks";
import type { HistoryLibrary } from "../missions/views/missionLibraryServices";
import type { ScheduleEntrySeam } from "../missions/views/scheduleEntrySeam";
import type { TailorPanelCallbacks } from "../tailor/views/tailorPanelServices";

export interface TailorFrameDeps {
  layout: Pick<FrameLayout, "close" | "goToTab" | "setDefineMode">;
  library?: { history: Pick<HistoryLibrary, "getById">; callbacks: Pick<HistoryCallbacks, "load" | "run"> };
  scheduleEntry?: Pick<ScheduleEntrySeam, "set">;
  /** Leaves a note the user still sees once the panel has closed. */
  note(text: string): void;
}

export function tailorFrameCallbacks({ layout, library, scheduleEntry, note }: TailorFrameDeps): TailorPanelCallbacks {
  const toDefine = (taken: boolean | undefined) => {
    if (!taken) return;
    layout.setDefineMode("prompt");
    layout.goToTab("define");
    layout.close();
  };
  return {
    onOpenInDefine: (entryId) => toDefine(library?.callbacks.load(entryId)),
    onRunPlan: (entryId) => toDefine(library?.callbacks.run(entryId)),
    onSchedule: (entryId) => {
      const entry = library?.history.getById(entryId);
      if (!entry || !scheduleEntry) return;
      scheduleEntry.set(entry);
      layout.goToTab("schedule");
      layout.close();
    },
    onOpenSkills: (reason) => {
      if (reason) note(reason);
      layout.goToTab("skills");
      layout.close();
    },
  };
}
