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

const CUT_MARK = "…";

/**
 * The text without the secret: each whole copy, and the head of one that a cut of the text ended
 * (a decision's texts are cut before the secret is known to be one).
 */
export function withoutSecret(text: string, secret: string): string {
  if (secret === "") return text;
  const pieces = text.split(secret).join(MASKED_TEXT).split(CUT_MARK);
  for (let i = 0; i < pieces.length - 1; i++) {
    const piece = pieces[i];
    for (let k = Math.min(secret.length - 1, piece.length); k > 0; k--) {
      if (piece.endsWith(secret.slice(0, k))) {
        pieces[i] = piece.slice(0, piece.length - k) + MASKED_TEXT;
        break;
      }
    }
  }
  return pieces.join(CUT_MARK);
}

/** The decision's own texts without the secret the model repeated in them. */
export function scrubSecret(decision: LiveDecision, params: Record<string, unknown>): LiveDecision {
  const secret = typedText(params);
  if (secret === "") return decision;
  const scrub = (text: string) => withoutSecret(text, secret);
  return {
    ...decision,
    intentSummary: scrub(decision.intentSummary),
    assistantMessage: scrub(decision.assistantMessage),
    expectedState: scrub(decision.expectedState),
    macroNote: scrub(decision.macroNote),
  };
}
