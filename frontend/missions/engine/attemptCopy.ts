// The plan the engine holds is a template. Each attempt runs a copy: placeholders filled from the
// run's sources, program text kept as written, dialog bindings of this run applied. Repairs are the
// one change written back into the template.

import { stripEngineOnlyParamsOf } from "../../plan/engineOnlyParams";
import { isPlainObject, type MissionStep, type MultiWindowMissionPlan, type PhaseOutput } from "../../plan/planTypes";
import type { RepairAnswer } from "../../plan/runTypes";
import { hasPlaceholders, substitutePlaceholders, type PlaceholderSubstitution } from "../../plan/stepTemplates";
import { keepCommandText } from "./commandApproval";

export interface AttemptCopyInput {
  sources: () => Record<string, PhaseOutput>;
  /** Window id of the dialog this step was bound to in this run, if any. */
  dialogWindowId?: string;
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
  if (input.dialogWindowId !== undefined) {
    step.params.windowId = input.dialogWindowId;
    step.params.__dialogBound = true;
  }
  return substitution ? { step, substitution } : { step };
}

export const REPAIR_SETTLE_SUFFIX = "_settle";

/**
 * Writes a repair into the plan as a delta: the action, the params (without engine-only keys) and a
 * settling wait before the step. Answers the template and the index of an inserted wait, or null
 * when the step is not in the plan.
 */
export function applyRepairDelta(
  plan: MultiWindowMissionPlan,
  phaseId: string,
  stepId: string,
  answer: RepairAnswer,
): { template: MissionStep; insertedAt: number | null } | null {
  const phase = plan.phases.find((candidate) => candidate.id === phaseId);
  const template = phase?.steps.find((candidate) => candidate.id === stepId);
  if (!phase || !template) return null;
  if (typeof answer.repairedAction === "string" && answer.repairedAction.trim() !== "")
    template.action = answer.repairedAction.trim();
  if (isPlainObject(answer.repairedParams)) {
    const params = structuredClone(answer.repairedParams);
    stripEngineOnlyParamsOf(params);
    template.params = { ...template.params, ...params };
  }
  const waitMs = answer.insertWaitMsBefore;
  if (typeof waitMs !== "number" || !Number.isFinite(waitMs) || waitMs <= 0) return { template, insertedAt: null };
  const at = phase.steps.indexOf(template);
  phase.steps.splice(at, 0, {
    id: `${template.id}${REPAIR_SETTLE_SUFFIX}`,
    action: "wait",
    params: { duration: Math.round(waitMs) },
  });
  return { template, insertedAt: at };
}
