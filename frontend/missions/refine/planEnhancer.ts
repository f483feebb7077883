// Rewrites a whole plan in two calls: an ORAE audit (Observe, Reflect, Act, Evaluate), then the plan
// with the audit applied.

import { planJsonForPrompt } from "../../plan/planGate";
import { isPlainObject, type MultiWindowMissionPlan } from "../../plan/planTypes";
import { planReplyValue } from "../../plan/planRepair";
import { auditJson, oraeSummaryOf, replyList, withIntentContext, type OraeSummary } from "./promptContext";
import type { RefineDeps } from "./refineDeps";
import { REWRITE_MODES, finishPlanRewrite } from "./rewriteTail";

export interface EnhanceResult {
  enhancedPlan: MultiWindowMissionPlan;
  highlights: string[];
  expectedOutcomeChanges: string[];
  oraeSummary: OraeSummary;
}

export function buildEnhanceAuditPrompt(plan: MultiWindowMissionPlan): string {
  const prompt = [
    "You are improving a desktop automation mission plan.",
    "Run one ORAE loop (Observe, Reflect, Act, Evaluate) over it:",
    "- Observe: compare the original user goal to the current plan.",
    "- Reflect: find weak spots, missing params, brittle actions, repeated steps, unclear waits, missing verification/capture points.",
    "- Act: propose specific plan changes.",
    "- Evaluate: predict the effect and any remaining risk.",
    "",
    "Original user goal:",
    plan.goal,
    "",
    "Current mission plan JSON:",
    planJsonForPrompt(plan),
    "",
    'Return ONLY JSON: {"observe": string[], "reflect": string[], "act": string[], "evaluate": string[]}',
  ].join("\n");
  return withIntentContext(prompt, plan, [plan.goal]);
}

export function buildEnhanceResultPrompt(plan: MultiWindowMissionPlan, audit: unknown): string {
  const prompt = [
    "Enhance this mission plan using the ORAE audit.",
    "Rules:",
    "- Preserve the original user goal.",
    "- Keep valid windowId params where present.",
    "- Do not invent fake window IDs. If a step targets a window and no better ID is known, preserve the existing windowId.",
    "- Remove repeated no-op or malformed steps.",
    "- Make action params runnable: navigate needs url; type needs text; keys needs keys; wait needs duration; click needs selector/description or useful coordinates.",
    "- Prefer fewer, clearer phases and steps over long repetitive plans.",
    "- Add wait reasons and outputCapture where they improve reliability.",
    "",
    'Return ONLY JSON: {"enhancedPlan": <the full mission plan>, "highlights": string[], "expectedOutcomeChanges": string[], "oraeSummary": {"observe": string[], "reflect": string[], "act": string[], "evaluate": string[]}}',
    "",
    "Original user goal:",
    plan.goal,
    "",
    "ORAE audit JSON:",
    auditJson(audit),
    "",
    "Current mission plan JSON:",
    planJsonForPrompt(plan),
  ].join("\n");
  return withIntentContext(prompt, plan, [plan.goal]);
}

export class PlanEnhancer {
  constructor(private readonly deps: RefineDeps) {}

  async enhance(plan: MultiWindowMissionPlan): Promise<EnhanceResult> {
    const { model, parseJson } = this.deps;
    const auditReply = await model.generateContent(buildEnhanceAuditPrompt(plan), "planning");
    const audit = parseJson(auditReply, "mission.enhance.audit").value;
    const resultReply = await model.generateContent(buildEnhanceResultPrompt(plan, audit), "planning");
    const parsed = planReplyValue(parseJson, resultReply, "mission.enhance.result", REWRITE_MODES.enhance.label);
    const reply = isPlainObject(parsed) ? parsed : {};
    const enhancedPlan = await finishPlanRewrite("enhance", plan, reply.enhancedPlan, resultReply, this.deps);
    return {
      enhancedPlan,
      highlights: replyList(reply.highlights),
      expectedOutcomeChanges: replyList(reply.expectedOutcomeChanges),
      oraeSummary: oraeSummaryOf(reply.oraeSummary, audit),
    };
  }
}
