// Whether a decided action can run as given, and whether it needs the user's confirmation first.

import { classifyConsequence } from "../../plan/consequenceClassifier";
import { keyChordFinding } from "../keyChords";
import type { TargetFinding } from "../targetJudgement";
import type { LiveActionType } from "./liveDecision";
import { hasClickCoordinates } from "./liveSemanticClick";
import { LIVE_TEXT } from "./liveTexts";

const filled = (value: unknown) => typeof value === "string" && value.trim() !== "";

function isWebUrl(value: unknown): boolean {
  if (typeof value !== "string") return false;
  try {
    const url = new URL(value.trim());
    return url.protocol === "http:" || url.protocol === "https:";
  } catch {
    return false;
  }
}

/** The text that says why the action cannot run, or null when it can. */
export function runnabilityProblem(type: LiveActionType, params: Record<string, unknown>): string | null {
  switch (type) {
    case "click":
      return hasClickCoordinates(params) ? null : LIVE_TEXT.noClickCoordinates;
    case "navigate":
      return ["url", "href", "target", "command"].some((key) => isWebUrl(params[key])) ? null : LIVE_TEXT.noUrl;
    case "type":
      return ["text", "content", "prompt", "message"].some((key) => filled(params[key])) ? null : LIVE_TEXT.noText;
    case "keys":
      return Array.isArray(params.keys) && params.keys.length > 0 ? null : LIVE_TEXT.noKeys;
    default:
      return null;
  }
}

export interface ConsequenceVerdict {
  consequential: boolean;
  category: string;
  reason: string;
}

/**
 * The classifier (over the element the action hits, when read), a key chord that sends or deletes,
 * what the hit element itself says (a focused button under Enter, a point nothing could be read
 * at), and the model's own hint, in that order.
 */
export function judgeConsequence(
  type: LiveActionType,
  params: Record<string, unknown>,
  anchor: Record<string, unknown> | undefined,
  modelSaysConsequential: boolean,
  hit: TargetFinding | null = null,
): ConsequenceVerdict {
  const classified = classifyConsequence({ actionType: type, params, elementAnchor: anchor });
  if (classified.consequential)
    return {
      consequential: true,
      category: classified.category ?? "model_hint",
      reason: classified.reason ?? LIVE_TEXT.modelHintReason,
    };
  const chord = type === "keys" ? keyChordFinding(params.keys) : null;
  if (chord) return { consequential: true, category: chord.category, reason: chord.reason };
  if (hit) return { consequential: true, category: hit.category, reason: hit.reason };
  return { consequential: modelSaysConsequential, category: "model_hint", reason: LIVE_TEXT.modelHintReason };
}
