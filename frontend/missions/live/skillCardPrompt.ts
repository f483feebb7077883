// The skill card's prompt: the session's last commands, the recorded steps, how much of them the
// session verified, and the literals the model may turn into parameters (and no others).

import type { MacroParameterField, MacroRecording, MacroStep } from "../../macros/macroRecording";

export type CardField = Extract<MacroParameterField, "text" | "url" | "href">;

/** What the card reads of a live session. */
export interface CardSession {
  id: string;
  startedAt: number;
  messages: readonly { role: string; content: string }[];
}

const PLACEHOLDER = "${";

/** The literal a step offers as a parameter: a type step's text, a navigate step's url, else href. */
export function stepLiteral(step: MacroStep): { field: CardField; value: string } | null {
  const literal = (field: CardField) => {
    const value = step.params[field];
    return typeof value === "string" && value !== "" && !value.includes(PLACEHOLDER) ? { field, value } : null;
  };
  if (step.action === "type") return step.params.masked === true ? null : literal("text");
  if (step.action === "navigate") return literal("url") ?? literal("href");
  return null;
}

export function verificationCounts(steps: readonly MacroStep[]): { carrying: number; checks: number } {
  const counts = steps.map((step) => step.verify?.postconditions?.length ?? 0);
  return { carrying: counts.filter((n) => n > 0).length, checks: counts.reduce((a, b) => a + b, 0) };
}

const COMMANDS_SHOWN = 6;
const STEPS_SHOWN = 40;
const LITERAL_CHARS = 160;

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"}`;

function stepLine(step: MacroStep, summary: string): string {
  const parts = [`${step.seq}. ${summary}`];
  const checks = step.verify?.postconditions?.length ?? 0;
  if (checks > 0) parts.push(`[${plural(checks, "postcondition")}]`);
  if (step.requiresApproval) parts.push("[requires approval]");
  if (step.intentNote) parts.push(`intent: ${step.intentNote}`);
  return parts.join(" ");
}

function literalLines(steps: readonly MacroStep[]): string[] {
  return steps.flatMap((step) => {
    const literal = stepLiteral(step);
    if (!literal) return [];
    const line = `- stepSeq=${step.seq} field=${JSON.stringify(literal.field)} value=${JSON.stringify(literal.value.slice(0, LITERAL_CHARS))}`;
    return [step.intentNote ? `${line} intent=${JSON.stringify(step.intentNote)}` : line];
  });
}

const REPLY_SHAPE = JSON.stringify({
  suggestedName: "string",
  description: "string",
  whenToUse: "string",
  verificationSummary: "string",
  candidateParameters: [{ id: "snake_case_id", label: "string", kind: "text", stepSeq: 1, field: "text" }],
});

export function cardPrompt(
  session: CardSession,
  recording: MacroRecording,
  summary: (step: MacroStep) => string,
): string {
  const commands = session.messages
    .filter((message) => message.role === "user")
    .slice(-COMMANDS_SHOWN)
    .map((message) => `- ${message.content}`);
  const steps = recording.steps.slice(0, STEPS_SHOWN).map((step) => stepLine(step, summary(step)));
  const { carrying, checks } = verificationCounts(recording.steps);
  const literals = literalLines(recording.steps);
  return [
    "You are drafting a reusable SKILL CARD from a live desktop demonstration that was just recorded.",
    "",
    "User commands (most recent last):",
    ...(commands.length > 0 ? commands : ["(none)"]),
    "",
    "Recorded steps:",
    ...(steps.length > 0 ? steps : ["(none)"]),
    "",
    `Verification: ${carrying} of ${recording.steps.length} steps carry harvested UIA postconditions (${checks} checks total).`,
    "",
    "Literals (the ONLY values eligible to become parameters):",
    ...(literals.length > 0 ? literals : ["(none)"]),
    "",
    "Draft these card fields:",
    "- suggestedName: a short imperative name",
    "- description: 1-2 sentences",
    "- whenToUse: one sentence",
    "- verificationSummary: one sentence",
    "- candidateParameters: the literals above that are task inputs",
    "",
    "BE CONSERVATIVE: fixed UI affordances (menu labels, fixed",
    "landing URLs that are part of the procedure) must NOT be parameters. When unsure, leave it out.",
    "A literal whose intent note says it is fixed must NOT be a parameter; one marked as changing each",
    "run SHOULD be. Use snake_case ids, and kind one of text|url|file|date|secret.",
    "",
    "Return ONLY a JSON object of this shape:",
    REPLY_SHAPE,
  ].join("\n");
}
