// The next single action: the prompt the planning model gets, and the shape-checked reading of
// its reply. A reply without a known action type becomes a low-confidence question to the user.

import { parseLlmJson } from "../../models/parseLlmJson";
import { isPlainObject } from "../../plan/planTypes";
import { buildScoutIntentBlock, detectScoutIntentsInTexts } from "../../plan/scoutIntents";
import { LIVE_TEXT } from "./liveTexts";
import type { LiveAnnotation, LiveMessage, LiveNavigationEntry } from "./liveTypes";

export const LIVE_ACTION_TYPES = ["focus", "navigate", "click", "type", "keys", "scroll", "wait", "ask_user"] as const;
export type LiveActionType = (typeof LIVE_ACTION_TYPES)[number];

export const DECIDE_LABEL = "liveMode.decideNextAction";

export interface LiveDecision {
  intentSummary: string;
  confidence: number;
  targetWindowId: string | null;
  assistantMessage: string;
  action: { type: LiveActionType; params: Record<string, unknown> } | null;
  expectedState: string;
  verifyAfter: boolean;
  consequential: boolean;
  macroNote: string;
}

export interface DecisionContext {
  command: string;
  primaryWindowId: string | null;
  /** The primary window's record, when the desktop lists it. */
  primaryRecord: unknown;
  trackedLines: string[];
  messages: readonly LiveMessage[];
  navigation: readonly LiveNavigationEntry[];
  annotations: readonly LiveAnnotation[];
  recorderStats: unknown;
}

const section = (title: string, lines: readonly string[]) => [title, ...(lines.length ? lines : ["(none)"]), ""];

export function annotationLine(a: LiveAnnotation): string {
  const placed = Number.isFinite(a.relX) && Number.isFinite(a.relY) ? ` (rel ${a.relX},${a.relY})` : "";
  return `- ${a.kind} @ ${a.windowId}: ${a.comment}${placed}`;
}

export function buildDecisionPrompt(ctx: DecisionContext): string {
  const primary =
    ctx.primaryRecord !== undefined && ctx.primaryRecord !== null
      ? JSON.stringify(ctx.primaryRecord)
      : (ctx.primaryWindowId ?? "(none)");
  const recent = ctx.messages.slice(-10).map((m) => `${m.role}: ${m.content}`);
  const scout = buildScoutIntentBlock(
    detectScoutIntentsInTexts([ctx.command, ...ctx.messages.slice(-10).map((m) => m.content)]),
    { framing: "enrichment" },
  );
  return [
    "You are Corvanthe Halyx Live Mode. The user is guiding you through a desktop job in real time.",
    "",
    "Choose the NEXT SMALL ACTION only. Do not create a whole mission plan.",
    "If confidence is low, return ask_user. Do not blindly click destructive buttons.",
    "Preserve existing window IDs. Prefer native_* targets for real input.",
    "",
    ...section("Current user command:", [ctx.command]),
    ...section("Primary target:", [primary]),
    ...section("Tracked sessions:", ctx.trackedLines),
    ...section("Recent live messages:", recent),
    ...section(
      "Recent navigation context:",
      ctx.navigation.slice(-6).map((n) => `- ${n.summary} (${n.confidence})`),
    ),
    ...section("User annotations:", ctx.annotations.slice(-8).map(annotationLine)),
    ...section("Macro draft stats:", ctx.recorderStats === undefined ? [] : [JSON.stringify(ctx.recorderStats)]),
    ...(scout ? [scout, ""] : []),
    "Return ONLY a JSON object of this shape:",
    "{",
    '  "intentSummary": string,',
    '  "confidence": number (0-1),',
    '  "targetWindowId": string,',
    '  "assistantMessage": string,',
    '  "action": { "type": "focus" | "navigate" | "click" | "type" | "keys" | "scroll" | "wait" | "ask_user", "params": object },',
    '  "expectedState": string,',
    '  "verifyAfter": boolean,',
    '  "consequential": boolean,',
    '  "macroNote": string',
    "}",
    "Set consequential true when the action would commit, send, delete, pay for, or publish something",
    "(e.g. clicking Send/Submit/Delete/Pay). This is a safety hint only — leave it false when unsure.",
    "",
    "Params by action type:",
    "- focus: { windowId }",
    "- navigate: { windowId, url (a full https URL) }",
    "- click: { windowId, description, relX, relY }",
    "- type: { windowId, text }",
    '- keys: { windowId, keys (list such as ["ctrl", "l"]) }',
    "- scroll: { windowId, delta }",
    "- wait: { duration, reason }",
    "- ask_user: { question, options }",
  ].join("\n");
}

/** No text of a decision is longer: a reply of megabytes must not reach the transcript, the store or a prompt. */
export const LIVE_DECISION_TEXT_LIMIT = 4000;

/** The text when it fits, else its first 3,999 characters and "…". */
function cut(value: string): string {
  return value.length <= LIVE_DECISION_TEXT_LIMIT ? value : `${value.slice(0, LIVE_DECISION_TEXT_LIMIT - 1)}…`;
}

const HEX = /[0-9A-Fa-f]/;

// Where the escape at `at` (a backslash) ends: past \uXXXX's hex digits, else past its one letter.
function escapeEnd(raw: string, at: number): number {
  if (raw[at + 1] !== "u") return at + 2;
  let end = at + 2;
  while (end < at + 6 && end < raw.length && HEX.test(raw[end])) end++;
  return end;
}

/**
 * The reply with every string literal of more than the limit's characters cut to them and "…", read
 * from its first "{" (prose before it may hold stray quotes): parsing and mending then see kilobytes
 * in place of megabytes, and the later cut of each text gives what it would have given on the whole
 * reply. A reply that opens as a string (a decision sent as one encoded string) is left whole.
 */
function cutLongStrings(raw: string): string {
  const start = raw.indexOf("{");
  if (start < 0 || raw.trimStart().startsWith('"')) return raw;
  // The next quote and backslash at or after a place, each searched again only once passed: one
  // walk over the text however many strings and escapes it holds.
  let quote = -1;
  let slash = -1;
  const next = (char: string, found: number, from: number) =>
    found >= from || found === raw.length ? found : indexOrEnd(raw, char, from);
  const parts: string[] = [];
  let copied = 0;
  quote = next('"', quote, start);
  while (quote < raw.length) {
    let at = quote + 1;
    let chars = 0;
    let cutAt = -1;
    for (;;) {
      quote = next('"', quote, at);
      slash = next("\\", slash, at);
      const run = Math.min(quote, slash) - at;
      if (cutAt < 0 && chars + run > LIVE_DECISION_TEXT_LIMIT) cutAt = at + LIVE_DECISION_TEXT_LIMIT - chars;
      chars += run;
      if (slash >= quote) break;
      if (cutAt < 0 && chars === LIVE_DECISION_TEXT_LIMIT) cutAt = slash;
      at = escapeEnd(raw, slash);
      chars++;
    }
    if (cutAt >= 0) {
      parts.push(raw.slice(copied, cutAt), "…");
      copied = quote;
    }
    if (quote < raw.length) quote = next('"', quote, quote + 1);
  }
  if (parts.length === 0) return raw;
  parts.push(raw.slice(copied));
  return parts.join("");
}

function indexOrEnd(raw: string, char: string, from: number): number {
  const at = raw.indexOf(char, from);
  return at < 0 ? raw.length : at;
}

const text = (value: unknown) => (typeof value === "string" ? cut(value) : "");

/** The action's parameters with each text, and each text in a list (the question's options), cut. */
function cutParams(params: Record<string, unknown>): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(params)) {
    if (typeof value === "string") out[key] = cut(value);
    else if (Array.isArray(value))
      out[key] = value.map((item: unknown) => (typeof item === "string" ? cut(item) : item));
    else out[key] = value;
  }
  return out;
}

export function fallbackDecision(primaryWindowId: string | null): LiveDecision {
  return {
    intentSummary: LIVE_TEXT.lowConfidenceSummary,
    confidence: 0,
    targetWindowId: primaryWindowId,
    assistantMessage: "",
    action: { type: "ask_user", params: { question: LIVE_TEXT.lowConfidenceQuestion } },
    expectedState: "",
    verifyAfter: false,
    consequential: false,
    macroNote: "",
  };
}

/** The decision in a reply; anything that is no object with a known action type is the fallback. */
export function readDecision(reply: unknown, primaryWindowId: string | null): LiveDecision {
  let value: unknown;
  try {
    value = parseLlmJson(typeof reply === "string" ? cutLongStrings(reply) : reply, DECIDE_LABEL);
  } catch {
    return fallbackDecision(primaryWindowId);
  }
  if (!isPlainObject(value) || !isPlainObject(value.action)) return fallbackDecision(primaryWindowId);
  const type = value.action.type;
  if (typeof type !== "string" || !(LIVE_ACTION_TYPES as readonly string[]).includes(type))
    return fallbackDecision(primaryWindowId);
  const params = isPlainObject(value.action.params) ? cutParams(value.action.params) : {};
  const confidence = typeof value.confidence === "number" && Number.isFinite(value.confidence) ? value.confidence : 0;
  return {
    intentSummary: text(value.intentSummary),
    confidence,
    targetWindowId: text(value.targetWindowId) || null,
    assistantMessage: text(value.assistantMessage),
    action: { type: type as LiveActionType, params },
    expectedState: text(value.expectedState),
    verifyAfter: value.verifyAfter === true,
    consequential: value.consequential === true,
    macroNote: text(value.macroNote),
  };
}
