// Condenses a run's verdict log to the latest verdict of each step.

import type { EvaluationCheck, EvaluationOutcome, VerdictLogEntry } from "../../plan/runTypes";

export interface StepCheckSummary {
  kind: string;
  observed: string;
  pass: boolean;
  expected: string | undefined;
}

export interface StepVerdictSummary {
  stepId: string;
  outcome: EvaluationOutcome;
  tierUsed: string;
  reason: string | undefined;
  checks: StepCheckSummary[];
  ts: number;
  latencyMs: number;
  escalatedToVision: boolean;
  attempts: number;
}

/** The latest entry of each step (a later entry wins a tie on time) and how many entries it had. */
export function latestPerStep(entries: readonly VerdictLogEntry[]): { entry: VerdictLogEntry; attempts: number }[] {
  const byStep = new Map<string, { entry: VerdictLogEntry; attempts: number }>();
  for (const entry of entries) {
    const seen = byStep.get(entry.stepId);
    if (seen === undefined) byStep.set(entry.stepId, { entry, attempts: 1 });
    else {
      seen.attempts += 1;
      if (entry.ts >= seen.entry.ts) seen.entry = entry;
    }
  }
  return [...byStep.values()];
}

/** What a check looked for, in words. */
export function expectedOf(check: EvaluationCheck): string | undefined {
  const postcondition = check.postcondition ?? { kind: "" };
  switch (postcondition.kind) {
    case "element_appears":
    case "element_gone":
    case "focus_on":
      return postcondition.target?.automationId || postcondition.target?.name || "(step anchor)";
    case "element_value":
    case "window_title_contains":
    case "url_contains":
    case "foreground_fingerprint":
      return postcondition.expected;
    case "no_unexpected_foreground":
      return (postcondition.allowed ?? []).join(", ");
  }
  return undefined;
}

export function summarizeStepVerdicts(entries: readonly VerdictLogEntry[]): StepVerdictSummary[] {
  return latestPerStep(entries)
    .map(({ entry, attempts }) => ({
      stepId: entry.stepId,
      outcome: entry.outcome,
      tierUsed: entry.tierUsed,
      reason: entry.reason,
      checks: (entry.checks ?? []).map((check) => ({
        kind: String(check.postcondition?.kind ?? ""),
        observed: check.observed,
        pass: check.pass,
        expected: expectedOf(check),
      })),
      ts: entry.ts,
      latencyMs: entry.latencyMs,
      escalatedToVision: entry.escalatedToVision,
      attempts,
    }))
    .sort((a, b) => a.ts - b.ts);
}
