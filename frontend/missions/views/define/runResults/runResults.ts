// What the run-results panel shows for one run, from the verdict log: one row per step (its latest
// verdict of the run, how many it got), in time order, and the outcome counts of those rows. A step
// counts by its latest verdict only: a failed attempt that a repair or retry mended is not a
// failed step of the run.

import type { EvaluationCheck, VerdictLogEntry } from "../../../../plan/verdicts";

export const OUTCOME_ORDER = ["pass", "fail", "inconclusive", "skipped"] as const;

export interface RunResultRow {
  stepId: string;
  latest: VerdictLogEntry;
  count: number;
}

export interface RunResults {
  counts: Record<(typeof OUTCOME_ORDER)[number], number>;
  rows: RunResultRow[];
  verifiedSteps: number;
}

export function runResults(entries: readonly VerdictLogEntry[], runId: string): RunResults {
  const counts = { pass: 0, fail: 0, inconclusive: 0, skipped: 0 };
  const byStep = new Map<string, RunResultRow>();
  for (const entry of entries) {
    if (entry.runId !== runId) continue;
    const row = byStep.get(entry.stepId);
    if (!row) byStep.set(entry.stepId, { stepId: entry.stepId, latest: entry, count: 1 });
    else {
      row.count += 1;
      if (entry.ts >= row.latest.ts) row.latest = entry;
    }
  }
  const rows = [...byStep.values()].sort((a, b) => a.latest.ts - b.latest.ts);
  for (const { latest } of rows)
    if (Object.hasOwn(counts, latest.outcome)) counts[latest.outcome as keyof typeof counts] += 1;
  return { counts, rows, verifiedSteps: rows.filter((row) => row.latest.outcome === "pass").length };
}

/** A check as the log holds it; entries come from storage, so every field is read with care. */
export function checkParts(check: EvaluationCheck): { kind: string; expected: string; observed: string } {
  const pc = typeof check?.postcondition === "object" && check.postcondition !== null ? check.postcondition : null;
  const text = (value: unknown) => (typeof value === "string" || typeof value === "number" ? String(value) : "");
  return { kind: text(pc?.kind), expected: text(pc?.expected), observed: text(check?.observed) };
}
