// One model call that rewrites the params of the steps that cannot run.

import { ACTION_PARAM_CONTRACT } from "./actionParamContract";
import { stripEngineOnlyParams } from "./engineOnlyParams";
import { normalizeMissionPlanShape } from "./normalizePlan";
import { summarizeParamIssues } from "./paramValidation";
import { carryExecutionTargets, planJsonForPrompt } from "./planGate";
import { isPlainObject, type MultiWindowMissionPlan, type ParamIssue } from "./planTypes";

/** Options of a model call that the repair may pass; the model service accepts more. */
export interface PlanRepairCallOptions {
  systemInstruction?: string;
  timeoutMs?: number;
  maxRetries?: number;
}

/** The part of the model service that the repair uses. */
export interface PlanRepairModel {
  generateContent(prompt: string, task: "planning", options?: PlanRepairCallOptions): Promise<string>;
}

/** A lenient parse's value, and whether it had to close what a reply cut off before its end left open. */
export interface LlmJsonReading {
  value: unknown;
  cutOff: boolean;
}

/** Lenient parser of model replies: answers the reading or throws with a message naming the label. */
export type LlmJsonParser = (text: string, label?: string) => LlmJsonReading;

export const cutOffReplyMessage = (who: string, chars: number) =>
  `${who} reply was cut off before its end (${chars} characters); nothing was loaded. Try again, or use a model with a larger output limit.`;

/**
 * The value of a reply that carries a plan. A cut-off reply mended into JSON would be a shorter plan
 * (a phase without its steps, the last step or phase gone), so it loads nothing.
 */
export function planReplyValue(parse: LlmJsonParser, reply: string, label: string, who: string): unknown {
  const reading = parse(reply, label);
  if (reading.cutOff) throw new Error(cutOffReplyMessage(who, reply.length));
  return reading.value;
}

export interface PlanRepairDeps {
  model: PlanRepairModel;
  parseJson: LlmJsonParser;
  now?: () => number;
}

export function buildPlanRepairPrompt(plan: MultiWindowMissionPlan, issues: readonly ParamIssue[]): string {
  return [
    `A desktop-automation mission plan has ${issues.length} step(s) with unusable action params, which cannot run.`,
    "Repair the plan below. Keep the phase/step structure and every id EXACTLY as-is; change ONLY the params objects that need fixing so every step is runnable.",
    "",
    ACTION_PARAM_CONTRACT,
    "",
    "PARAM_ISSUES:",
    summarizeParamIssues(issues),
    "",
    "PLAN_JSON:",
    planJsonForPrompt(plan),
    "",
    "Return ONLY the corrected mission plan JSON. No markdown, no commentary.",
  ].join("\n");
}

/**
 * Asks the planning model to repair the plan's params and answers the repaired plan, normalised and
 * with the input's execution targets carried over. Validating the result is the caller's job.
 */
export async function repairPlanParamsWithLlm(
  plan: MultiWindowMissionPlan,
  issues: readonly ParamIssue[],
  label: string,
  deps: PlanRepairDeps,
): Promise<MultiWindowMissionPlan> {
  const reply = await deps.model.generateContent(buildPlanRepairPrompt(plan, issues), "planning");
  const parsed = planReplyValue(deps.parseJson, reply, label, `Plan repair (${label})`);
  if (!isPlainObject(parsed)) {
    throw new Error(
      `Plan repair (${label}) returned ${Array.isArray(parsed) ? "a list" : "no object"}, not a mission plan.`,
    );
  }
  // The reply comes from outside the app: engine-only params must not survive it.
  stripEngineOnlyParams(parsed);
  const repaired = normalizeMissionPlanShape(parsed, {
    idPrefix: "repair",
    fallbackId: plan.id,
    fallbackChatId: plan.chatId,
    now: deps.now,
  });
  return carryExecutionTargets(plan, repaired);
}
