// Guided capture: after a notable action (the first in its window, a typed value, a confirmed
// consequential action) one short question asks whether the value is fixed or changes each run,
// at most one every 45 seconds and never while one waits for its answer.

import { parseLlmJson } from "../../models/parseLlmJson";
import { cutLiveText } from "./liveDecision";
import { isPlainObject } from "../../plan/planTypes";
import type { LiveAction, LiveHost } from "./liveHost";
import { typedText } from "./liveSecrets";
import { GUIDED_ANSWER_TEXT, LIVE_TEXT } from "./liveTexts";
import type { GuidedAnswer } from "./liveTypes";

export const GUIDED_LABEL = "liveMode.guidedQuestion";
export const GUIDED_INTERVAL_MS = 45_000;
export const GUIDED_MIN_TYPED_CHARS = 6;
export const GUIDED_QUESTION_LIMIT = 140;
const LITERAL_PREVIEW = 120;

/** Why the action deserves a question, or null. */
export function guidedContextLine(action: LiveAction, firstInWindow: boolean): string | null {
  const typed = action.type === "type" && action.params.masked !== true ? typedText(action.params) : "";
  if (typed.length > GUIDED_MIN_TYPED_CHARS)
    return `The user just typed the literal value ${JSON.stringify(typed.slice(0, LITERAL_PREVIEW))}.`;
  if (action.approved && action.consequential) return `The user just confirmed a consequential ${action.type} action.`;
  if (firstInWindow) return `This is the first action in window ${action.windowId || "(unknown)"} this session.`;
  return null;
}

export function guidedPrompt(contextLine: string): string {
  return [
    "You are watching a user demonstrate a desktop workflow that will be replayed later.",
    contextLine,
    "",
    "Ask ONE short clarifying question (max 140 characters) that helps decide whether the value/action is",
    "fixed (identical every run) or an input that changes each run. Plain language, no preamble.",
    "",
    'Return ONLY a JSON object: {"question": string}',
  ].join("\n");
}

export function readGuidedQuestion(reply: unknown): string {
  let value: unknown;
  try {
    value = parseLlmJson(reply, GUIDED_LABEL);
  } catch {
    return "";
  }
  if (!isPlainObject(value) || typeof value.question !== "string") return "";
  const question = value.question.trim();
  return cutLiveText(question, GUIDED_QUESTION_LIMIT);
}

export async function maybeAskGuidedQuestion(
  host: LiveHost,
  action: LiveAction,
  at: { firstInWindow: boolean; recorderSeqBefore: number },
): Promise<void> {
  const session = host.session();
  const { memory } = host;
  if (!session.guidedCapture || session.pendingGuidedQuestion) return;
  if (action.type === "type" && action.params.masked === true) return;
  const line = guidedContextLine(action, at.firstInWindow);
  if (!line) return;
  const now = host.now();
  if (memory.lastGuidedAt !== null && now - memory.lastGuidedAt < GUIDED_INTERVAL_MS) return;
  memory.lastGuidedAt = now;
  const last = host.deps.recorder.getStats().lastStep;
  const stepSeq = last && last.seq > at.recorderSeqBefore ? last.seq : (last?.seq ?? 0);
  let question = "";
  try {
    question = readGuidedQuestion(await host.deps.model.generateContent(guidedPrompt(line), "planning"));
  } catch {
    return;
  }
  if (question === "" || !host.alive(session.id) || session.pendingGuidedQuestion) return;
  const message = host.post("assistant", question, { question: true });
  session.pendingGuidedQuestion = { messageId: message.id, stepSeq };
  host.changed();
}

export function answerQuestion(host: LiveHost, answer: GuidedAnswer): void {
  const session = host.session();
  const pending = session.pendingGuidedQuestion;
  if (!pending || !(answer in GUIDED_ANSWER_TEXT)) return;
  session.pendingGuidedQuestion = null;
  if (answer === "fixed") host.memory.intentBySeq.set(pending.stepSeq, LIVE_TEXT.fixedNote);
  if (answer === "varies") host.memory.intentBySeq.set(pending.stepSeq, LIVE_TEXT.variesNote);
  host.post("user", GUIDED_ANSWER_TEXT[answer]);
}
