// Whether the verdicts logged so far are numerous and decisive enough to trust enforcement.

import type { VerdictLogEntry } from "../../../plan/runTypes";

export const READINESS_MIN_VERDICTS = 20;
export const READINESS_MIN_RUNS = 5;
export const READINESS_MAX_FAIL_RATE = 0.05;
export const READINESS_MAX_INCONCLUSIVE_RATE = 0.3;

export interface VerificationReadiness {
  ready: boolean;
  totals: { verdicts: number; runs: number; pass: number; fail: number; inconclusive: number; skipped: number };
  /** fail / (pass + fail); null without decisive verdicts. */
  failRate: number | null;
  /** inconclusive / (all but skipped); null when nothing counts. */
  inconclusiveRate: number | null;
  blockers: string[];
}

const percent = (rate: number) => `${(Math.round(rate * 1000) / 10).toFixed(1)}%`;

export function verificationReadiness(entries: readonly VerdictLogEntry[]): VerificationReadiness {
  const totals = { verdicts: entries.length, runs: 0, pass: 0, fail: 0, inconclusive: 0, skipped: 0 };
  const runs = new Set<string>();
  for (const entry of entries) {
    runs.add(entry.runId);
    const outcome = entry.outcome;
    if (outcome === "pass" || outcome === "fail" || outcome === "inconclusive" || outcome === "skipped")
      totals[outcome] += 1;
  }
  totals.runs = runs.size;
  const decisive = totals.pass + totals.fail;
  const counted = totals.verdicts - totals.skipped;
  const failRate = decisive > 0 ? totals.fail / decisive : null;
  const inconclusiveRate = counted > 0 ? totals.inconclusive / counted : null;

  const blockers: string[] = [];
  if (totals.verdicts < READINESS_MIN_VERDICTS)
    blockers.push(`Only ${totals.verdicts} verdicts (need ${READINESS_MIN_VERDICTS}).`);
  if (totals.runs < READINESS_MIN_RUNS)
    blockers.push(`Only ${totals.runs} distinct runs (need ${READINESS_MIN_RUNS}).`);
  if (failRate === null)
    blockers.push("No decisive verdicts yet (need at least one pass or fail to measure fail rate).");
  else if (failRate > READINESS_MAX_FAIL_RATE)
    blockers.push(
      `Fail rate ${percent(failRate)} exceeds max 5% (${totals.fail} of ${decisive} decisive verdicts failed).`,
    );
  if (inconclusiveRate !== null && inconclusiveRate > READINESS_MAX_INCONCLUSIVE_RATE)
    blockers.push(
      `Inconclusive rate ${percent(inconclusiveRate)} exceeds max 30% (${totals.inconclusive} of ${counted} verdicts inconclusive).`,
    );
  const ready =
    totals.verdicts >= READINESS_MIN_VERDICTS &&
    totals.runs >= READINESS_MIN_RUNS &&
    failRate !== null &&
    failRate <= READINESS_MAX_FAIL_RATE &&
    (inconclusiveRate ?? 0) <= READINESS_MAX_INCONCLUSIVE_RATE;
  return { ready, totals, failRate, inconclusiveRate, blockers };
}
