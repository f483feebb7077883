// What the frame does with a mission-history entry: load it into the engine (its goal into the
// Define view's box), run it, remove, clone or import. Loading and running do nothing while a run is
// under way, paused or waiting for approval, so a click never replaces the mission the engine holds.

import { engineBusy } from "../../macros/views/macroActions";
import type { WorkflowEngineApi } from "../engine/engineApi";
import type { HistoryImportResult, MissionHistoryEntry } from "../records/missionHistoryService";
import type { HistoryLibrary } from "./missionLibraryServices";

export interface HistoryCallbackDeps {
  engine?: Pick<WorkflowEngineApi, "getState" | "stop" | "loadPlan" | "start">;
  history: HistoryLibrary;
  setGoal: (goal: string) => void;
}

export interface HistoryCallbacks {
  /** Answers whether the entry was loaded. */
  load(entryId: string): boolean;
  run(entryId: string): boolean;
  remove(entryId: string): void;
  /** Answers the copy, or nothing when the entry is gone. */
  clone(entryId: string, goal?: string): MissionHistoryEntry | undefined;
  importEntries(text: string): HistoryImportResult;
}

export function createHistoryCallbacks({ engine, history, setGoal }: HistoryCallbackDeps): HistoryCallbacks {
  const load = (entryId: string): boolean => {
    if (!engine || engineBusy(engine.getState().status)) return false;
    const entry = history.getById(entryId);
    if (!entry) return false;
    engine.stop();
    engine.loadPlan(entry.plan);
    setGoal(entry.goal);
    return true;
  };
  return {
    load,
    run: (entryId) => {
      if (!load(entryId)) return false;
      // The start lasts as long as the run; its end reaches the frame through the engine's state.
      void engine?.start().catch(() => undefined);
      return true;
    },
    remove: (entryId) => history.remove(entryId),
    clone: (entryId, goal) => history.clone(entryId, goal === undefined ? {} : { goal }),
    importEntries: (text) => history.importEntries(text),
  };
}
