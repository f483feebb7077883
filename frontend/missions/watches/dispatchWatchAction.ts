// Queuing what a fired watch asks for. Loaded on demand: only a watch that fires needs the queue.

import type { MultiWindowMissionPlan } from "../../plan/planTypes";
import type { WatchAction } from "./watchTypes";

/** What an action can name and the queue it goes into. */
export interface WatchActionTargets {
  recording(recordingId: string): Promise<{ displayName: string } | null>;
  skill(skillId: string): { name: string } | null;
  historyEntry(entryId: string): { goal: string; plan: MultiWindowMissionPlan } | null;
  enqueueMacro(recordingId: string, label: string): void;
  enqueueSkill(skillId: string, label: string): void;
  enqueuePlan(plan: MultiWindowMissionPlan, label: string): void;
  /** Answers how many of the routine's items went in. */
  enqueueRoutine(routineId: string): number;
  startQueue(): void;
}

/** True when the action was queued; false when its kind is unknown or its source is gone. */
export async function dispatchWatchAction(action: WatchAction, targets: WatchActionTargets): Promise<boolean> {
  const label = action.label?.trim() ?? "";
  switch (action.kind) {
    case "macro": {
      const recording = await targets.recording(action.refId);
      if (!recording) return false;
      targets.enqueueMacro(action.refId, label || recording.displayName);
      break;
    }
    case "skill": {
      const skill = targets.skill(action.refId);
      if (!skill) return false;
      targets.enqueueSkill(action.refId, label || skill.name);
      break;
    }
    case "history_plan": {
      const entry = targets.historyEntry(action.refId);
      if (!entry) return false;
      targets.enqueuePlan(entry.plan, label || entry.goal);
      break;
    }
    case "routine":
      if (targets.enqueueRoutine(action.refId) === 0) return false;
      break;
    default:
      return false;
  }
  targets.startQueue();
  return true;
}
