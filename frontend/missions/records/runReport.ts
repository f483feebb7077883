// The run report: verdict totals per run, skill metrics and capture statistics as one JSON file.
// Its sources (the verdict log, the action journal, the skill library) are read through the small
// interfaces below.

import type { CaptureStats } from "../../plan/runTypes";

export const RUN_REPORT_SCHEMA = "corvanthe-halyx-run-report-v1";

export interface VerdictRollup {
  runId: string;
  total: number;
  pass: number;
  fail: number;
  inconclusive: number;
  skipped: number;
}

export interface RunReportVerdictSource {
  list(): readonly { runId: string }[];
  rollup(runId: string): VerdictRollup;
}

export interface RunReportJournalSource {
  list(): readonly { captureStats?: CaptureStats }[];
}

export interface RunReportSkill {
  id: string;
  name: string;
  stats: {
    runs: number;
    deterministicSteps: number;
    totalSteps: number;
    repairs: number;
    successfulRuns: number;
    verifiedRuns: number;
    llmTokens: number;
  };
}

export interface RunReportSources {
  verdicts: RunReportVerdictSource;
  journal: RunReportJournalSource;
  skills(): readonly RunReportSkill[];
}

export interface RunReport {
  schema: typeof RUN_REPORT_SCHEMA;
  exportedAt: number;
  totals: { runs: number; verdicts: number; pass: number; fail: number; inconclusive: number; skipped: number };
  runs: VerdictRollup[];
  skills: {
    id: string;
    name: string;
    runs: number;
    successfulRuns: number;
    verifiedRuns: number;
    repairs: number;
    der: number | null;
    costPerVerifiedSuccess: number | null;
    llmTokens: number;
  }[];
  captures: {
    runsWithCaptures: number;
    attempted: number;
    byKind: Record<string, number>;
    charsGathered: number;
    keysStored: number;
    keysConsumed: number;
  };
}

/** The file name the run-results panel saves the report under. */
export const runReportFileName = (ms: number) => `run-report-${ms}.json`;

function captureTotals(entries: readonly { captureStats?: CaptureStats }[]): RunReport["captures"] {
  const totals: RunReport["captures"] = {
    runsWithCaptures: 0,
    attempted: 0,
    byKind: {},
    charsGathered: 0,
    keysStored: 0,
    keysConsumed: 0,
  };
  for (const { captureStats: stats } of entries) {
    if (!stats || !(stats.attempted >= 1)) continue;
    totals.runsWithCaptures += 1;
    totals.attempted += stats.attempted;
    for (const [kind, count] of Object.entries(stats.byKind ?? {}))
      totals.byKind[kind] = (totals.byKind[kind] ?? 0) + count;
    totals.charsGathered += stats.charsGathered ?? 0;
    totals.keysStored += stats.keysStored?.length ?? 0;
    totals.keysConsumed += stats.keysConsumed?.length ?? 0;
  }
  return totals;
}

export function buildRunReport(sources: RunReportSources, now: number): RunReport {
  const runIds = [...new Set(sources.verdicts.list().map((entry) => entry.runId))];
  const runs = runIds.map((runId) => sources.verdicts.rollup(runId));
  const sum = (field: "total" | "pass" | "fail" | "inconclusive" | "skipped") =>
    runs.reduce((total, run) => total + run[field], 0);
  return {
    schema: RUN_REPORT_SCHEMA,
    exportedAt: now,
    totals: {
      runs: runIds.length,
      verdicts: sum("total"),
      pass: sum("pass"),
      fail: sum("fail"),
      inconclusive: sum("inconclusive"),
      skipped: sum("skipped"),
    },
    runs,
    skills: sources.skills().map(({ id, name, stats }) => ({
      id,
      name,
      runs: stats.runs,
      successfulRuns: stats.successfulRuns,
      verifiedRuns: stats.verifiedRuns,
      repairs: stats.repairs,
      der: stats.totalSteps > 0 ? stats.deterministicSteps / stats.totalSteps : null,
      costPerVerifiedSuccess: stats.verifiedRuns > 0 ? stats.llmTokens / stats.verifiedRuns : null,
      llmTokens: stats.llmTokens,
    })),
    captures: captureTotals(sources.journal.list()),
  };
}

export function runReportJson(sources: RunReportSources, now: number): string {
  return JSON.stringify(buildRunReport(sources, now), null, 2);
}
