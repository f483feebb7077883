// The goals the user typed, newest first, for recall in the define view.

import { readStoredJson, type StorageSource, writeStoredJson } from "../../common/storedJson";

export const GOAL_HISTORY_KEY = "corvanthe_halyx_mission_goal_history_v1";
/** Read when the current key is absent; never written or deleted. */
export const LEGACY_GOAL_HISTORY_KEY = "oruk_mission_goal_history_v1";
export const GOAL_HISTORY_LIMIT = 100;

function goalsOf(value: unknown): string[] {
  return Array.isArray(value)
    ? value.filter((goal): goal is string => typeof goal === "string" && goal.trim() !== "")
    : [];
}

export class GoalHistory {
  constructor(private readonly storage: StorageSource) {}

  listGoals(): string[] {
    let present = false;
    try {
      present = this.storage()?.getItem(GOAL_HISTORY_KEY) != null;
    } catch {
      present = false;
    }
    return goalsOf(readStoredJson(this.storage, present ? GOAL_HISTORY_KEY : LEGACY_GOAL_HISTORY_KEY)).slice(
      0,
      GOAL_HISTORY_LIMIT,
    );
  }

  /** Puts the trimmed goal first unless it is blank or already the newest; answers the list. */
  recordGoal(text: string): string[] {
    const goal = text.trim();
    const goals = this.listGoals();
    if (goal === "" || goals[0] === goal) return goals;
    const next = [goal, ...goals].slice(0, GOAL_HISTORY_LIMIT);
    writeStoredJson(this.storage, GOAL_HISTORY_KEY, next);
    return next;
  }
}
