// How much a chat conversation tells about a routine the user performs: a score from its step
// lists, the systems it names, task language, a stated cadence, its length and its age.

import type { Cadence } from "../orgModel/orgModelTypes";
import { detectCadence } from "../synthesis/cadence";
import { matchesKnownSystem } from "../synthesis/worldLinks";
import type { ChatConversation } from "./chatExport";

export const CONVERSATION_VALUE_THRESHOLD = 0.4;
export const CONVERSATION_IMPORT_CAP = 300;
const MAX_NAMED_SYSTEMS = 8;
const DAY_MS = 86_400_000;

export interface ConversationSignals {
  turnCount: number;
  maxStepRun: number;
  knownSystems: string[];
  taskLanguage: boolean;
  explainerOnly: boolean;
  deliverables: boolean;
  ageDays: number;
  chars: number;
}

export interface ConversationValue {
  score: number;
  qualifies: boolean;
  reason: string;
  cadence: Cadence;
  signals: ConversationSignals;
}

export interface ConversationContext {
  knownSystems: Iterable<string>;
  nowMs: number;
}

const STEP_LINE = /^\s*(?:\d{1,3}[.)]\s+|[-*•]\s+|step\s*\d{1,3})/i;
const TASK_LANGUAGE = new RegExp(
  "\\b(?:automate|automating|every (?:day|week|month|morning|friday|monday)|each (?:day|week|month|morning)|" +
    "i need to|i have to|we need to|we have to|my (?:workflow|process|routine|job)|our (?:workflow|process|routine)|" +
    "help me (?:write|build|make|set up|automate|generate|create|update|pull|export|send)|walk me through|" +
    "step[ -]by[ -]step|checklist|runbook|sop|standard operating|template for|script to|script that|so i can|" +
    "i usually|i always|as usual|same as last|same as before|again this week|again this month)\\b",
  "i",
);
const EXPLAINER =
  /^\s*(?:what|why|who|when|whats|what's|explain|tell me about|is it|are there|can you explain|how does|how do\b.*\bwork|define|difference between|pros and cons|summarize this|translate)\b/i;
const DELIVERABLES =
  /\b(?:report|invoice|spreadsheet|export|dashboard|email|ticket|deck|summary|reconciliation|payroll|newsletter|digest|forecast|backup|upload|download|csv|pdf|xlsx)\b/i;

function longestStepRun(text: string): number {
  let best = 0;
  let run = 0;
  for (const line of text.split("\n")) {
    if (line.trim() === "") continue;
    run = STEP_LINE.test(line) ? run + 1 : 0;
    best = Math.max(best, run);
  }
  return best;
}

function namedSystems(allText: string, knownSystems: Iterable<string>): string[] {
  const lower = allText.toLowerCase();
  const known = new Set([...knownSystems].map((name) => name.toLowerCase()));
  const named: string[] = [];
  for (const system of known) {
    if (named.length >= MAX_NAMED_SYSTEMS) break;
    if (system.length >= 3 && lower.includes(system) && matchesKnownSystem(system, known)) named.push(system);
  }
  return named;
}

export function scoreConversation(conversation: ChatConversation, context: ConversationContext): ConversationValue {
  const userText = conversation.turns
    .filter((t) => t.role === "user")
    .map((t) => t.text)
    .join("\n");
  const assistantText = conversation.turns
    .filter((t) => t.role === "assistant")
    .map((t) => t.text)
    .join("\n");
  const allText = [conversation.title, userText, assistantText].join("\n");
  const maxStepRun = longestStepRun(assistantText);
  const knownSystems = namedSystems(allText, context.knownSystems);
  const taskLanguage = TASK_LANGUAGE.test(userText) || TASK_LANGUAGE.test(conversation.title);
  const firstUser = conversation.turns.find((t) => t.role === "user")?.text ?? "";
  const explainerOnly = EXPLAINER.test(firstUser) && !taskLanguage && maxStepRun < 3;
  const deliverables = DELIVERABLES.test(allText);
  const cadence: Cadence = detectCadence(`${conversation.title}\n${userText}`) ?? "ad_hoc";
  const seen = conversation.updatedAt ?? conversation.createdAt ?? context.nowMs;
  const ageDays = Math.max(0, Math.round((context.nowMs - seen) / DAY_MS));
  const turnCount = conversation.turns.length;

  let score = 0;
  const positive: string[] = [];
  const negative: string[] = [];
  if (maxStepRun >= 3) {
    score += maxStepRun >= 5 ? 0.35 : 0.25;
    positive.push(`${maxStepRun} consecutive steps`);
  } else negative.push("no step list");
  if (knownSystems.length >= 2) {
    score += 0.25;
    positive.push(`names ${knownSystems.slice(0, 3).join(", ")}`);
  } else if (knownSystems.length === 1) {
    score += 0.15;
    positive.push(`names ${knownSystems[0]}`);
  } else negative.push("no known system named");
  if (taskLanguage) {
    score += 0.2;
    positive.push("describes something you do, not something you asked about");
  }
  if (cadence !== "ad_hoc") {
    score += 0.15;
    positive.push(`stated cadence (${cadence})`);
  }
  if (deliverables) score += 0.05;
  if (turnCount >= 4 && turnCount <= 40) score += 0.1;
  else if (turnCount < 4) {
    score -= 0.1;
    negative.push("too short to describe a routine");
  }
  if (allText.length < 400) {
    score -= 0.15;
    negative.push("barely any content");
  }
  if (explainerOnly) {
    score -= 0.35;
    negative.push("a question about a topic, not a task you perform");
  }
  if (ageDays <= 120) score += 0.05;
  else if (ageDays > 730) score -= 0.05;
  // Rounded so that sums of tenths meet the threshold they add up to.
  score = Math.round(Math.min(1, Math.max(0, score)) * 1000) / 1000;
  const qualifies = score >= CONVERSATION_VALUE_THRESHOLD;
  const reason = qualifies
    ? positive.join("; ") || "weak but above the threshold"
    : negative.join("; ") || "nothing procedural found";
  return {
    score,
    qualifies,
    reason,
    cadence,
    signals: {
      turnCount,
      maxStepRun,
      knownSystems,
      taskLanguage,
      explainerOnly,
      deliverables,
      ageDays,
      chars: allText.length,
    },
  };
}

export interface ConversationSelection {
  kept: { conversation: ChatConversation; value: ConversationValue }[];
  skipped: { title: string; score: number; reason: string }[];
  overCap: number;
}

export interface SelectionLimits {
  threshold?: number;
  cap?: number;
}

export type ScoredConversation = ConversationSelection["kept"][number];

/** The selection among conversations already scored. */
export function selectScored(
  scored: readonly ScoredConversation[],
  { threshold = CONVERSATION_VALUE_THRESHOLD, cap = CONVERSATION_IMPORT_CAP }: SelectionLimits = {},
): ConversationSelection {
  const lastActive = (c: ChatConversation) => c.updatedAt ?? c.createdAt ?? 0;
  const qualifying = scored
    .filter((entry) => entry.value.score >= threshold)
    .sort((a, b) => b.value.score - a.value.score || lastActive(b.conversation) - lastActive(a.conversation));
  const skipped = scored
    .filter((entry) => entry.value.score < threshold)
    .map(({ conversation, value }) => ({ title: conversation.title, score: value.score, reason: value.reason }));
  const limit = Math.max(0, Math.floor(cap));
  return { kept: qualifying.slice(0, limit), skipped, overCap: Math.max(0, qualifying.length - limit) };
}
