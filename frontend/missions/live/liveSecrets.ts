// Typed secrets in Live Mode: which field takes its text masked, and how the transcript shows it.

import type { PostStateElement } from "../../plan/postState";
import type { LiveDecision } from "./liveDecision";

export const MASKED_TEXT = "•••";
const TEXT_KEYS = ["text", "content", "prompt", "message"] as const;

/** A password field, or an edit that cannot say whether it is one. */
export function isPasswordTarget(element: PostStateElement | undefined | null): boolean {
  if (!element) return false;
  if (element.isPassword === true) return true;
  const controlType = element.identity?.controlType?.toLowerCase() ?? "";
  return element.isPassword === null && controlType === "edit";
}

export function typedText(params: Record<string, unknown>): string {
  for (const key of TEXT_KEYS) {
    const value = params[key];
    if (typeof value === "string" && value !== "") return value;
  }
  return "";
}

/** The params as the transcript shows them: a masked text as dots. */
export function shownParams(params: Record<string, unknown>): Record<string, unknown> {
  if (params.masked !== true) return params;
  const copy = { ...params };
  for (const key of TEXT_KEYS) if (typeof copy[key] === "string") copy[key] = MASKED_TEXT;
  return copy;
}

/** The decision's own texts without the secret the model repeated in them. */
export function scrubSecret(decision: LiveDecision, params: Record<string, unknown>): LiveDecision {
  const secret = typedText(params);
  if (secret === "") return decision;
  const scrub = (text: string) => text.split(secret).join(MASKED_TEXT);
  return {
    ...decision,
    intentSummary: scrub(decision.intentSummary),
    assistantMessage: scrub(decision.assistantMessage),
    expectedState: scrub(decision.expectedState),
    macroNote: scrub(decision.macroNote),
  };
}
