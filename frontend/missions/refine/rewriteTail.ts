// The end of every model rewrite of a plan: the returned plan is checked, normalised, given the
// source's goal, metadata and targets, and repaired once when step params cannot run. A rewrite
// that stays unusable throws, so the caller keeps the current plan.

import { systemClock } from "../../common/clock";
import { stripEngineOnlyParams } from "../../plan/engineOnlyParams";
import { normalizeMissionPlanShape } from "../../plan/normalizePlan";
import { summarizeParamIssues, validatePlanParams } from "../../plan/paramValidation";
import { assertPlanRunnable, carryExecutionTargets } from "../../plan/planGate";
import { repairPlanParamsWithLlm } from "../../plan/planRepair";
import { isPlainObject, isText, type MultiWindowMissionPlan } from "../../plan/planTypes";
import { freshPlanId } from "../../plan/planId";
import type { RefineDeps } from "./refineDeps";

export type RewriteMode = "enhance" | "refine" | "optimize";

interface RewriteModeInfo {
  label: string;
  idPrefix: string;
  fromKey: string;
  atKey: string;
  chatId: string;
}

export const REWRITE_MODES: Readonly<Record<RewriteMode, RewriteModeInfo>> = {
  enhance: {
    label: "Enhancement",
    idPrefix: "enhanced",
    fromKey: "enhancedFromPlanId",
    atKey: "enhancedAt",
    chatId: "enhanced-mission",
  },
  refine: {
    label: "Refinement",
    idPrefix: "refine",
    fromKey: "refinedFromPlanId",
    atKey: "refinedAt",
    chatId: "refined-mission",
  },
  optimize: {
    label: "Optimization",
    idPrefix: "optimize",
    fromKey: "optimizedFromPlanId",
    atKey: "optimizedAt",
    chatId: "optimized-mission",
  },
};

const REPLY_PREVIEW_CHARS = 120;
const ISSUE_SUMMARY_LIMIT = 6;

/**
 * Turns the plan a model returned (`candidate`, taken from the parsed `replyText`) into a runnable
 * plan derived from `source`. The source plan is never changed.
 */
export async function finishPlanRewrite(
  mode: RewriteMode,
  source: MultiWindowMissionPlan,
  candidate: unknown,
  replyText: string,
  deps: RefineDeps,
): Promise<MultiWindowMissionPlan> {
  const info = REWRITE_MODES[mode];
  if (!isPlainObject(candidate) || !Array.isArray(candidate.phases)) {
    throw new Error(`${info.label} returned no plan object (${replyText.slice(0, REPLY_PREVIEW_CHARS)}).`);
  }
  const now = deps.now ?? systemClock.now;
  const ms = now();
  const copy = structuredClone(candidate);
  // The reply comes from outside the app: engine-only params must not survive it.
  stripEngineOnlyParams(copy);
  if (!isText(copy.goal)) copy.goal = source.goal;
  const metadata = {
    ...(source.metadata ?? {}),
    ...(isPlainObject(copy.metadata) ? copy.metadata : {}),
    [info.fromKey]: source.id,
    [info.atKey]: ms,
  };
  copy.metadata = metadata;
  const plan = carryExecutionTargets(
    source,
    normalizeMissionPlanShape(copy, {
      idPrefix: info.idPrefix,
      fallbackChatId: isText(source.chatId) ? source.chatId : info.chatId,
      now,
    }),
  );
  // A saved rewrite is a plan of its own: the model's id (often "plan_1") would share artifact
  // folders and history with another plan, so it is kept only as metadata.
  plan.id = freshPlanId(ms, deps.random ?? Math.random);
  if (isText(candidate.id)) metadata.modelPlanId = candidate.id;
  else delete metadata.modelPlanId;
  plan.metadata = metadata;
  assertPlanRunnable(plan, info.label);
  if (validatePlanParams(plan).length === 0) return plan;

  const repaired = await repairPlanParamsWithLlm(plan, validatePlanParams(plan), `mission.${mode}.paramRepair`, deps);
  // The repair answers a whole plan; what the rewrite established about it stays.
  repaired.id = plan.id;
  repaired.metadata = metadata;
  if (!isText(repaired.goal)) repaired.goal = plan.goal;
  assertPlanRunnable(repaired, `${info.label} (param repair)`);
  const left = validatePlanParams(repaired);
  if (left.length > 0) {
    const summaries = summarizeParamIssues(left, ISSUE_SUMMARY_LIMIT).split("\n").join("; ");
    throw new Error(
      `${info.label} produced ${left.length} step(s) with unusable params after repair (${summaries}). The original plan was kept.`,
    );
  }
  return repaired;
}
