// The replay panel's and the report's texts: how a window was auto-mapped, the dry run's marks,
// the secrets a replay asks for, and the finished run's counts.

import type { DryRunStep } from "../macroDryRun";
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

const MACRO_STEP_ID = /^macro_(\d+)$/;

/** The trace's steps of the recording itself, with their step number. */
export function macroTraceSteps(trace: RunTrace): { seq: number; step: TraceStep }[] {
  const out: { seq: number; step: TraceStep }[] = [];
  for (const step of trace.steps) {
    const match = MACRO_STEP_ID.exec(step.stepId);
    if (match) out.push({ seq: Number(match[1]), step });
  }
  return out;
}

export function replayFinishedText(trace: RunTrace): string {
  const steps = macroTraceSteps(trace);
  const failed = steps.filter(({ step }) => !step.success).length;
  const ok = steps.length - failed;
  return failed === 0
    ? `Replay finished: ${ok} step(s) OK.`
    : `Replay finished with issues: ${failed} failed, ${ok} OK.`;
}
