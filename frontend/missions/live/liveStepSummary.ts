// One line per recorded step, as the live review and the skill card show it. Typed text is cut to
// the caller's length before it is written as JSON, so a long literal never floods a row or prompt.

import type { MacroStep } from "../../macros/macroRecording";

/** The typed text's length in the review's rows. */
export const REVIEW_TEXT_CHARS = 32;
/** The typed text's length in the skill card's prompt and rows. */
export const CARD_TEXT_CHARS = 60;

const percent = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? Math.round(value * 100) : 0);

type Summary = (step: MacroStep, textChars: number) => string;

const SUMMARIES: Record<MacroStep["action"], Summary> = {
  click: (step) => {
    const name = step.elementAnchor?.name;
    const at = `click ${percent(step.params.relX)}%,${percent(step.params.relY)}%`;
    return name ? `${at} on ${JSON.stringify(name)}` : at;
  },
  type: (step, textChars) => `type ${JSON.stringify((step.params.text ?? "").slice(0, textChars))}`,
  keys: (step) => `keys ${(step.params.keys ?? []).join("+")}`,
  scroll: (step) => `scroll ${step.params.delta ?? 0}`,
  focus: () => "focus window",
  navigate: (step) => `navigate ${step.params.url ?? step.params.href ?? ""}`,
  wait: (step) => `wait ${step.params.duration ?? step.params.ms ?? 0}ms`,
  wait_for: (step) => `wait for ${step.params.timeoutMs ?? 0}ms`,
};

export function liveStepSummary(step: MacroStep, textChars: number): string {
  const summary = SUMMARIES[step.action];
  return summary ? summary(step, textChars) : step.action;
}
