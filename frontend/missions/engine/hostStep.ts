// Whether a step runs on the user's own desktop. The engine's host-step gate, window-id
// preparation and the scheduler's readiness check ask the same question.

import type { MissionPhase, MissionStep, MultiWindowMissionPlan } from "../../plan/planTypes";
import { resolveExecutionTarget } from "../../workspaces/bridgeAccess";

/** True when the step's resolved target is the host; false also when its target does not resolve. */
export function isHostStep(
  step: Pick<MissionStep, "executionTarget">,
  phase: Pick<MissionPhase, "executionTarget"> | undefined,
  plan: Pick<MultiWindowMissionPlan, "defaultExecutionTarget">,
): boolean {
  try {
    return resolveExecutionTarget(step, phase, plan).kind === "host";
  } catch {
    return false;
  }
}
