// The replay panel's and the report's texts: how a window was auto-mapped, the dry run's marks,
// the secrets a replay asks for, and the finished run's steps.

import type { DryRunStep } from "../macroDryRun";
import { macroStepSeq } from "../macroHeal";
import { lastEntryPerStep } from "../macroStatistics";
import type { MacroRecording } from "../macroRecording";
import type { WindowMapReason } from "../macroWindowMap";
import type { RunTrace, TraceStep } from "../../plan/run";

export const REASON_TEXT: Record<WindowMapReason, string> = {
  "exact-id": "tracked recorded id",
  "dwm-fingerprint": "world model fingerprint",
  "title-process": "title + process match",
  process: "process only",
  none: "no current match",
};

export const SPEED_RANGE = { min: 0.25, max: 4, step: 0.25 };

export function mappedViaTitle(reason: WindowMapReason): string {
  return `auto-mapped via ${REASON_TEXT[reason]}`;
}

export type DryRunMark = "✓" | "△" | "✗";

const POSITIVE_NOTE = /^carries \d+ postcondition\(s\)$/;

/** ✗ when the window is missing, △ when the anchor did not resolve or a note warns, else ✓. */
export function dryRunMark(step: DryRunStep): DryRunMark {
  if (step.windowStatus === "fail") return "✗";
  if (step.elementStatus === "warn" || step.notes.some((note) => !POSITIVE_NOTE.test(note))) return "△";
  return "✓";
}

export function dryRunLine(step: DryRunStep): string {
  const note = step.notes[0];
  return `${dryRunMark(step)} #${step.seq} ${step.summary}${note ? ` — ${note}` : ""}`;
}

/** The secret references a replay asks for: secret parameters, and masked steps without one. */
export function secretRefsOf(recording: MacroRecording): string[] {
  const refs = new Set<string>();
  for (const parameter of recording.parameters ?? []) if (parameter.kind === "secret") refs.add(parameter.id);
  for (const step of recording.steps)
    if (step.action === "type" && step.params.masked === true && typeof step.params.secretRef === "string")
      refs.add(step.params.secretRef);
  return [...refs];
}

/**
 * The recording's own steps in the trace, one per step with its step number: the last entry of a
 * step that ran more than once (retried after a failure or a dialog) is its result.
 */
export function macroTraceSteps(trace: RunTrace): { seq: number; step: TraceStep }[] {
  const out: { seq: number; step: TraceStep }[] = [];
  for (const step of lastEntryPerStep(trace)) {
    const seq = macroStepSeq(step.stepId);
    if (seq !== null) out.push({ seq, step });
  }
  return out;
}
