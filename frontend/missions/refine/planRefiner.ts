// Rewrites only the phases and steps a user highlighted: from a comment (refine), from a scoped ORAE
// audit (optimize), or proposes such a comment.

import { planJsonForPrompt } from "../../plan/planGate";
import { isPlainObject, type JsonObject, type MultiWindowMissionPlan } from "../../plan/planTypes";
import { planReplyValue } from "../../plan/planRepair";
import {
  auditJson,
  oraeSummaryOf,
  replyList,
  unwrapPlainAnswer,
  withIntentContext,
  type OraeSummary,
} from "./promptContext";
import type { RefineDeps } from "./refineDeps";
import { REWRITE_MODES, finishPlanRewrite, type RewriteMode } from "./rewriteTail";
import { focusBlockJson } from "./selection";

export interface RefineResult {
  refinedPlan: MultiWindowMissionPlan;
  highlights: string[];
  expectedOutcomeChanges: string[];
  changedPhaseIds: string[];
  changedStepIds: string[];
}

export interface OptimizeResult extends RefineResult {
  oraeSummary: OraeSummary;
}

const REFINE_REPLY_SHAPE =
  '{"refinedPlan": <the full mission plan>, "highlights": string[], "expectedOutcomeChanges": string[], "changedPhaseIds": string[], "changedStepIds": string[]';

const ORAE_REPLY_SHAPE = '{"observe": string[], "reflect": string[], "act": string[], "evaluate": string[]}';

const REUSE_IDS_RULE =
  "- Reuse existing phase / step ids when keeping a phase or step (so unchanged items remain identifiable).";

/** The rules that keep a selection rewrite to the highlighted parts. */
function scopeRules(plan: MultiWindowMissionPlan): string[] {
  return [
    `- Keep the original user goal: ${JSON.stringify(plan.goal)}.`,
    "- Modify ONLY the highlighted phases/steps listed in _focus, unless other parts must change to keep the plan coherent.",
    "- Preserve unrelated phases/steps verbatim — same ids, same params, same order.",
    "- Do not invent fake window IDs. Preserve existing windowId values.",
  ];
}

function focusAndPlan(plan: MultiWindowMissionPlan, keys: readonly string[]): string[] {
  return [
    "_focus (highlighted parts of the plan):",
    focusBlockJson(plan, keys),
    "",
    "Full mission plan JSON:",
    planJsonForPrompt(plan),
  ];
}

export function buildRefinePrompt(plan: MultiWindowMissionPlan, keys: readonly string[], comment: string): string {
  const prompt = [
    "You are refining selected parts of a desktop automation mission plan.",
    "Rules:",
    ...scopeRules(plan),
    "- Make every action runnable: navigate needs url; type needs text; keys needs keys; wait needs duration; click needs selector/description or relX/relY.",
    "- Treat the user's comment as the authoritative description of the change they want, then apply ORAE briefly to make sure the change actually achieves the goal in context of the whole plan.",
    REUSE_IDS_RULE,
    "",
    `Return ONLY JSON: ${REFINE_REPLY_SHAPE}}`,
    "",
    "User comment (what they want to change):",
    comment,
    "",
    ...focusAndPlan(plan, keys),
  ].join("\n");
  return withIntentContext(prompt, plan, [plan.goal, comment]);
}

export function buildOptimizeAuditPrompt(plan: MultiWindowMissionPlan, keys: readonly string[], hint?: string): string {
  const prompt = [
    "You are optimizing a focused subset of a desktop automation mission plan.",
    "Run one ORAE loop (Observe, Reflect, Act, Evaluate) scoped to _focus:",
    "- Observe: compare the original user goal to the highlighted parts, in context of the whole plan.",
    "- Reflect: find weak spots in the highlighted parts: missing params, brittle actions, repeated steps, unclear waits, missing verification/capture points.",
    "- Act: propose specific changes ONLY to the highlighted parts (other parts may only change if required to keep the plan coherent).",
    "- Evaluate: predict the effect and any remaining risk.",
    "",
    "Original user goal:",
    plan.goal,
    "",
    ...(hint ? ["Optional user hint:", hint, ""] : []),
    ...focusAndPlan(plan, keys),
    "",
    `Return ONLY JSON: ${ORAE_REPLY_SHAPE}`,
  ].join("\n");
  return withIntentContext(prompt, plan, [plan.goal, hint ?? ""]);
}

export function buildOptimizeResultPrompt(
  plan: MultiWindowMissionPlan,
  keys: readonly string[],
  audit: unknown,
  hint?: string,
): string {
  const prompt = [
    "Apply the ORAE audit to optimize the focused subset of this plan.",
    "Rules:",
    ...scopeRules(plan),
    "- Make every action runnable.",
    REUSE_IDS_RULE,
    "",
    `Return ONLY JSON: ${REFINE_REPLY_SHAPE}, "oraeSummary": ${ORAE_REPLY_SHAPE}}`,
    "",
    ...(hint ? ["Optional user hint:", hint, ""] : []),
    "ORAE audit JSON:",
    auditJson(audit),
    "",
    ...focusAndPlan(plan, keys),
  ].join("\n");
  return withIntentContext(prompt, plan, [plan.goal, hint ?? ""]);
}

export function buildSuggestCommentPrompt(plan: MultiWindowMissionPlan, keys: readonly string[]): string {
  const prompt = [
    "You are reviewing a subset of a desktop automation mission plan and writing a single concrete refinement instruction the user can hand back to a planner LLM.",
    "Rules:",
    "- Inspect ONLY the highlighted parts (_focus) in context of the full plan.",
    "- Pick the single most impactful change for the highlighted parts.",
    "- Output ONLY the instruction sentence(s). No JSON, no preamble, no quotes.",
    "- Be specific: name the phase/step, what to add/remove, and why in <= 60 words.",
    "",
    "Original user goal:",
    plan.goal,
    "",
    ...focusAndPlan(plan, keys),
  ].join("\n");
  return withIntentContext(prompt, plan, [plan.goal]);
}

export class PlanRefiner {
  constructor(private readonly deps: RefineDeps) {}

  async refine(plan: MultiWindowMissionPlan, keys: readonly string[], comment: string): Promise<RefineResult> {
    const trimmed = comment.trim();
    if (trimmed === "") throw new Error("Refinement comment is empty.");
    const replyText = await this.deps.model.generateContent(buildRefinePrompt(plan, keys, trimmed), "planning");
    const { result } = await this.finish("refine", plan, replyText, "mission.refine.result");
    return result;
  }

  async optimize(plan: MultiWindowMissionPlan, keys: readonly string[], hint?: string): Promise<OptimizeResult> {
    const cleanHint = hint?.trim() || undefined;
    const { model, parseJson } = this.deps;
    const auditReply = await model.generateContent(buildOptimizeAuditPrompt(plan, keys, cleanHint), "planning");
    const audit = parseJson(auditReply, "mission.optimize.audit").value;
    const replyText = await model.generateContent(buildOptimizeResultPrompt(plan, keys, audit, cleanHint), "planning");
    const { result, reply } = await this.finish("optimize", plan, replyText, "mission.optimize.result");
    return { ...result, oraeSummary: oraeSummaryOf(reply.oraeSummary, audit) };
  }

  async autoSuggestComment(plan: MultiWindowMissionPlan, keys: readonly string[]): Promise<string> {
    const answer = await this.deps.model.generateContent(buildSuggestCommentPrompt(plan, keys), "planning");
    return unwrapPlainAnswer(answer);
  }

  private async finish(
    mode: RewriteMode,
    plan: MultiWindowMissionPlan,
    replyText: string,
    label: string,
  ): Promise<{ result: RefineResult; reply: JsonObject }> {
    const parsed = planReplyValue(this.deps.parseJson, replyText, label, REWRITE_MODES[mode].label);
    const reply = isPlainObject(parsed) ? parsed : {};
    const result: RefineResult = {
      refinedPlan: await finishPlanRewrite(mode, plan, reply.refinedPlan, replyText, this.deps),
      highlights: replyList(reply.highlights),
      expectedOutcomeChanges: replyList(reply.expectedOutcomeChanges),
      changedPhaseIds: replyList(reply.changedPhaseIds),
      changedStepIds: replyList(reply.changedStepIds),
    };
    return { result, reply };
  }
}
