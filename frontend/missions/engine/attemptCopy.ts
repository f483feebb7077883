// The plan the engine holds is a template. Each attempt runs a copy: placeholders filled from the
// run's sources, program text kept as written, dialog bindings of this run applied. Repairs are the
// one change written back into the template.

import { stripEngineOnlyParamsOf } from "../../plan/engineOnlyParams";
import { isPlainObject, type MissionStep, type MultiWindowMissionPlan, type PhaseOutput } from "../../plan/planTypes";
import type { RepairAnswer } from "../../plan/verdicts";
import { hasPlaceholders, substitutePlaceholders, type PlaceholderSubstitution } from "../../plan/stepTemplates";
import { keepCommandText } from "./commandApproval";

export interface AttemptCopyInput {
  sources: () => Record<string, PhaseOutput>;
  /** Window id of the dialog this step was bound to in this run, if any. */
  dialogWindowId?: string;
  /** The window id this run's preparation gave the step (null: none, use the fallback); absent: the plan's own. */
  runWindowId?: string | null;
}

export interface AttemptCopy {
  step: MissionStep;
  /** Absent when the params held no placeholder. */
  substitution?: PlaceholderSubstitution<MissionStep["params"]>;
}

export function attemptCopy(template: MissionStep, input: AttemptCopyInput): AttemptCopy {
  const step = structuredClone(template);
  let substitution: AttemptCopy["substitution"];
  if (hasPlaceholders(step.params)) {
    substitution = substitutePlaceholders(step.params, input.sources(), { action: template.action });
    step.params = keepCommandText(template.params, substitution.params, template.action);
  }
  if (input.runWindowId === null) delete step.params.windowId;
  else if (input.runWindowId !== undefined) step.params.windowId = input.runWindowId;
  if (input.dialogWindowId !== undefined) {
    step.params.windowId = input.dialogWindowId;
    step.params.__dialogBound = true;
  }
  return substitution ? { step, substitution } : { step };
}

export interface RepairDelta {
  template: MissionStep;
  /** Params of this attempt only: inside a loop, a repair never writes one item's value over a placeholder. */
  attemptOnly: MissionStep["params"];
}

/**
 * Writes a repair into the plan as a delta: the action and the params (without engine-only keys).
 * A settling wait the repair asks for is the run's to hold, never a step of the plan. Inside a
 * forEach loop a param whose template holds a placeholder keeps it: the repaired value is this
 * item's alone. Answers the template and those params, or null when the step is not in the plan.
 */
export function applyRepairDelta(
  plan: MultiWindowMissionPlan,
  phaseId: string,
  stepId: string,
  answer: RepairAnswer,
  options: { keepPlaceholders: boolean } = { keepPlaceholders: false },
): RepairDelta | null {
  const phase = plan.phases.find((candidate) => candidate.id === phaseId);
  const template = phase?.steps.find((candidate) => candidate.id === stepId);
  if (!phase || !template) return null;
  if (typeof answer.repairedAction === "string" && answer.repairedAction.trim() !== "")
    template.action = answer.repairedAction.trim();
  const attemptOnly: MissionStep["params"] = {};
  if (isPlainObject(answer.repairedParams)) {
    const params = structuredClone(answer.repairedParams);
    stripEngineOnlyParamsOf(params);
    for (const key of Object.keys(params))
      if (options.keepPlaceholders && hasPlaceholders(template.params[key])) {
        attemptOnly[key] = params[key];
        delete params[key];
      }
    template.params = { ...template.params, ...params };
  }
  return { template, attemptOnly };
}
