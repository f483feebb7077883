// Where compiled plans are recorded for the mission history. Until a history keeps them, the
// recorder does nothing, so callers always have one to call.

import type { MultiWindowMissionPlan } from "../../plan/planTypes";

export interface MissionHistoryRecorder {
  recordPlan(plan: MultiWindowMissionPlan): void;
}

export const inertMissionHistory: MissionHistoryRecorder = { recordPlan: () => undefined };
