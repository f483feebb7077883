// Pieces shared by the rewrite prompts: the plan as prompt JSON, the highlighted parts, the
// scout-intent context, the ORAE audit and the list fields of a reply.

import { buildScoutIntentBlock, detectScoutIntentsInTexts } from "../../plan/scoutIntents";
import { isPlainObject, type MultiWindowMissionPlan } from "../../plan/planTypes";

export interface OraeSummary {
  observe: string[];
  reflect: string[];
  act: string[];
  evaluate: string[];
}

export const ORAE_KEYS = ["observe", "reflect", "act", "evaluate"] as const;

/** A reply's list as display lines: the model's list when it is one, else empty. */
export function replyList(value: unknown): string[] {
  if (!Array.isArray(value)) return [];
  return value.map((item) => (typeof item === "string" ? item : (JSON.stringify(item) ?? String(item))));
}

/** The ORAE lists of a reply, each falling back to the audit's list. */
export function oraeSummaryOf(reply: unknown, audit: unknown): OraeSummary {
  const fromReply = isPlainObject(reply) ? reply : {};
  const fromAudit = isPlainObject(audit) ? audit : {};
  const pick = (key: (typeof ORAE_KEYS)[number]) =>
    Array.isArray(fromReply[key]) ? replyList(fromReply[key]) : replyList(fromAudit[key]);
  return { observe: pick("observe"), reflect: pick("reflect"), act: pick("act"), evaluate: pick("evaluate") };
}

/** The audit as it goes back to the model: the four lists only. */
export function auditJson(audit: unknown): string {
  return JSON.stringify(oraeSummaryOf({}, audit), null, 2);
}

/** The prompt with the scout-intent enrichment block of the given texts, after an empty line, when any match. */
export function withIntentContext(prompt: string, plan: MultiWindowMissionPlan, texts: readonly string[]): string {
  const scope = plan.defaultExecutionTarget?.kind === "environment" ? "environment" : "host";
  const block = buildScoutIntentBlock(detectScoutIntentsInTexts(texts), { framing: "enrichment", scope });
  return block === undefined ? prompt : `${prompt}\n\n${block}`;
}

/** Strips quotes, backticks and blanks that models put around a plain-text answer. */
export function unwrapPlainAnswer(text: string): string {
  return text.replace(/^[\s"'`“”‘’]+|[\s"'`“”‘’]+$/g, "");
}
