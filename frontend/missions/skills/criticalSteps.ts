// The steps whose outcome is the task: the last input of a phase, every navigation, every capture,
// and the closing step of a phase the user approves.

import type { MissionPhase, MissionStep } from "../../plan/planTypes";

const INPUT_ACTIONS: ReadonlySet<string> = new Set(["click", "type", "keys", "tap", "press"]);

const actionOf = (step: MissionStep) => step.action.trim().toLowerCase();

export function selectCriticalSteps(phase: MissionPhase): Set<string> {
  const critical = new Set<string>();
  const lastInput = phase.steps.filter((step) => INPUT_ACTIONS.has(actionOf(step))).at(-1);
  if (lastInput) critical.add(lastInput.id);
  for (const step of phase.steps) if (actionOf(step) === "navigate" || step.outputCapture) critical.add(step.id);
  if (phase.requiresApproval && phase.steps.length > 0) critical.add(phase.steps[phase.steps.length - 1].id);
  return critical;
}
