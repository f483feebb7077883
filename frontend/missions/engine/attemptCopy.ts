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
  /** Params of this attempt only: inside a loop, a repair of a templated step is that item's alone. */
  attemptOnly: MissionStep["params"];
  /** The action of this attempt only, when the repair changed it on such a step. */
  attemptAction?: string;
  /** Whether the repair was written into the plan. */
  written: boolean;
}

/**
 * Writes a repair into the plan as a delta: the action and the params (without engine-only keys).
 * A settling wait the repair asks for is the run's to hold, never a step of the plan. Inside a
 * forEach loop, a step whose params hold a placeholder is one item's attempt: everything the repair
 * changes or adds there (a locator found for item 1 would send every later item to item 1's
 * element) belongs to that attempt and nothing of it is written. Answers the template and the
 * attempt's own changes, or null when the step is not in the plan.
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
  const action =
    typeof answer.repairedAction === "string" && answer.repairedAction.trim() !== ""
      ? answer.repairedAction.trim()
      : undefined;
  const params = isPlainObject(answer.repairedParams) ? structuredClone(answer.repairedParams) : {};
  stripEngineOnlyParamsOf(params);
  if (options.keepPlaceholders && hasPlaceholders(template.params))
    return {
      template,
      attemptOnly: params,
      ...(action !== undefined ? { attemptAction: action } : {}),
      written: false,
    };
  if (action !== undefined) template.action = action;
  template.params = { ...template.params, ...params };
  return { template, attemptOnly: {}, written: true };
}
