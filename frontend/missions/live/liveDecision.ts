// The next single action: the prompt the planning model gets, and the shape-checked reading of
// its reply. A reply without a known action type becomes a low-confidence question to the user.

import { jsonrepair } from "jsonrepair";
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

/**
 * No text of a decision that is shown, stored or sent back in a prompt is longer: a reply of
 * megabytes must not reach the transcript, the store or a prompt. The action's own texts (what is
 * typed, the address navigated to) are carried whole; only their shown copies are cut.
 */
export const LIVE_DECISION_TEXT_LIMIT = 4000;

const isHighSurrogate = (code: number) => code >= 0xd800 && code <= 0xdbff;

/** The text when it fits, else as much of it as fits before "…", never half of a character. */
export function cutLiveText(value: string, limit = LIVE_DECISION_TEXT_LIMIT): string {
  if (value.length <= limit) return value;
  let end = limit - 1;
  if (end > 0 && isHighSurrogate(value.charCodeAt(end - 1))) end -= 1;
  return `${value.slice(0, end)}…`;
}

const cut = (value: string) => cutLiveText(value);

const HEX = /[0-9A-Fa-f]/;

// Where the escape at `at` (a backslash) ends: past \uXXXX's hex digits, else past its one letter.
function escapeEnd(raw: string, at: number): number {
  if (raw[at + 1] !== "u") return at + 2;
  let end = at + 2;
  while (end < at + 6 && end < raw.length && HEX.test(raw[end])) end++;
  return end;
}

/**
 * The reply with every string literal of more than the limit's characters cut to them, "…" and a
 * mark naming the literal, read from its first "{" (prose before it may hold stray quotes):
 * parsing and mending then see kilobytes in place of megabytes, and the later cut of each text
 * gives what it would have given on the whole reply. The literals cut are kept as written, so an
 * action's text is read whole again from its own. A reply that opens as a string (a decision sent
 * as one encoded string) is left whole.
 */
function cutLongStrings(raw: string): CutReply {
  const start = raw.indexOf("{");
  const literals: string[] = [];
  if (start < 0 || raw.trimStart().startsWith('"')) return { text: raw, literals };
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
    const body = quote + 1;
    let at = body;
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
      parts.push(raw.slice(copied, cutAt), `…${writtenMark(literals.length)}`);
      literals.push(raw.slice(body, quote));
      copied = quote;
    }
    if (quote < raw.length) quote = next('"', quote, quote + 1);
  }
  if (parts.length === 0) return { text: raw, literals };
  parts.push(raw.slice(copied));
  return { text: parts.join(""), literals };
}

function indexOrEnd(raw: string, char: string, from: number): number {
  const at = raw.indexOf(char, from);
  return at < 0 ? raw.length : at;
}

interface CutReply {
  text: string;
  /** Each literal cut, as written between its quotes (to the reply's end when it never closes). */
  literals: string[];
}

// The mark after a cut literal's "…", as written in the reply and as it reads once parsed.
const writtenMark = (index: number) => `\\u0000${index}\\u0000`;
const PARSED_MARK = /…\u0000(\d+)\u0000$/;

const backslashesBefore = (text: string, at: number) => {
  let from = at;
  while (from > 0 && text[from - 1] === "\\") from--;
  return at - from;
};

/** Where the text ends without the escape it may end half-way through ("\\" alone, "\\u00"). */
function wholeEscapesEnd(text: string): number {
  let at = text.length;
  while (at > 0 && text.length - at < 3 && HEX.test(text[at - 1])) at--;
  for (let end = text.length; end >= at; end--)
    if (text[end - 1] === "u" && backslashesBefore(text, end - 1) % 2 === 1) return end - 2;
  return backslashesBefore(text, text.length) % 2 === 1 ? text.length - 1 : text.length;
}

/** A string literal read as JSON, else as the reply's mending reads it (`it\\'s`); null when neither can. */
function parsedLiteral(literal: string): string | null {
  for (const read of [(text: string) => text, jsonrepair]) {
    try {
      const value: unknown = JSON.parse(read(literal));
      if (typeof value === "string") return value;
    } catch {
      // the next reading, or none
    }
  }
  return null;
}

/**
 * A literal as written, read as the reply's own parse would read it. Raw control characters are
 * taken as they are, and a literal the reply's end cut off loses the half escape it ends in.
 */
function readLiteral(written: string): string | null {
  const body = written.slice(0, wholeEscapesEnd(written));
  const escaped = body.replace(/[\u0000-\u001f]/g, (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, "0")}`);
  return parsedLiteral(`"${escaped}"`);
}

/** Deeper parameters than this are no action's: the decision falls back, whatever their length. */
const MAX_PARAM_DEPTH = 16;

class Unreadable extends Error {}

/** Reads the decision's texts: the marks of cut literals off, each text cut or carried whole. */
class ReplyTexts {
  constructor(private readonly literals: readonly string[]) {}

  /** A text that is shown, stored or sent back: cut. */
  shown(value: unknown): string {
    return typeof value === "string" ? cut(value.replace(PARSED_MARK, "…")) : "";
  }

  /** A text the action carries: whole, read again from the reply where it was cut; null when it cannot be. */
  whole(value: string): string | null {
    const mark = PARSED_MARK.exec(value);
    if (!mark) return value;
    const written = this.literals[Number(mark[1])];
    return written === undefined ? null : readLiteral(written);
  }

  /**
   * The action's parameters, each text at every depth (in lists and objects) whole, or every one
   * cut when `shown`; null when a text cannot be read whole.
   */
  params(params: Record<string, unknown>, shown: boolean): Record<string, unknown> | null {
    const text = (value: string) => {
      const read = shown ? this.shown(value) : this.whole(value);
      if (read === null) throw new Unreadable();
      return read;
    };
    // Own properties only, defined rather than assigned: a key "__proto__" stays a key.
    const read = (item: unknown, depth: number): unknown => {
      if (typeof item === "string") return text(item);
      if (item === null || typeof item !== "object") return item;
      if (depth >= MAX_PARAM_DEPTH) throw new Unreadable();
      if (Array.isArray(item)) return item.map((entry) => read(entry, depth + 1));
      return Object.fromEntries(Object.entries(item).map(([key, value]) => [text(key), read(value, depth + 1)]));
    };
    try {
      return read(params, 0) as Record<string, unknown>;
    } catch (error) {
      if (error instanceof Unreadable) return null;
      throw error;
    }
  }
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

/**
 * The decision in a reply; anything that is no object with a known action type is the fallback,
 * as is an action whose text cannot be read whole. A question to the user is only shown, so its
 * texts are cut with the decision's own.
 */
export function readDecision(reply: unknown, primaryWindowId: string | null): LiveDecision {
  let value: unknown;
  const cutReply = typeof reply === "string" ? cutLongStrings(reply) : { text: reply, literals: [] };
  try {
    value = parseLlmJson(cutReply.text, DECIDE_LABEL);
  } catch {
    return fallbackDecision(primaryWindowId);
  }
  if (!isPlainObject(value) || !isPlainObject(value.action)) return fallbackDecision(primaryWindowId);
  const type = value.action.type;
  if (typeof type !== "string" || !(LIVE_ACTION_TYPES as readonly string[]).includes(type))
    return fallbackDecision(primaryWindowId);
  const texts = new ReplyTexts(cutReply.literals);
  const params = isPlainObject(value.action.params) ? texts.params(value.action.params, type === "ask_user") : {};
  if (!params) return fallbackDecision(primaryWindowId);
  const confidence = typeof value.confidence === "number" && Number.isFinite(value.confidence) ? value.confidence : 0;
  return {
    intentSummary: texts.shown(value.intentSummary),
    confidence,
    targetWindowId: texts.shown(value.targetWindowId) || null,
    assistantMessage: texts.shown(value.assistantMessage),
    action: { type: type as LiveActionType, params },
    expectedState: texts.shown(value.expectedState),
    verifyAfter: value.verifyAfter === true,
    consequential: value.consequential === true,
    macroNote: texts.shown(value.macroNote),
  };
}
