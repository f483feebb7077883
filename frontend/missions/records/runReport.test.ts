import { describe, expect, it } from "vitest";
import type { CaptureStats } from "../../plan/runTypes";
import {
  type RunReportSources,
  type VerdictRollup,
  buildRunReport,
  runReportJson,
  runReportFileName,
} from "./runReport";

const stats = (overrides: Partial<CaptureStats>): CaptureStats => ({
  attempted: 0,
  byKind: {},
  charsGathered: 0,
  keysStored: [],
  keysConsumed: [],
  ...overrides,
});

function sources(rollups: VerdictRollup[], journal: { captureStats?: CaptureStats }[] = []): RunReportSources {
  return {
    verdicts: {
      list: () => rollups.flatMap((r) => Array.from({ length: r.total }, () => ({ runId: r.runId }))),
      rollup: (runId) =>
        rollups.find((r) => r.runId === runId) ?? { runId, total: 0, pass: 0, fail: 0, inconclusive: 0, skipped: 0 },
    },
    journal: { list: () => journal },
    skills: () => [
      {
        id: "k1",
        name: "Export",
        stats: {
          runs: 4,
          deterministicSteps: 3,
          totalSteps: 4,
          repairs: 1,
          successfulRuns: 3,
          verifiedRuns: 2,
          llmTokens: 500,
        },
      },
      {
        id: "k2",
        name: "New",
        stats: {
          runs: 0,
          deterministicSteps: 0,
          totalSteps: 0,
          repairs: 0,
          successfulRuns: 0,
          verifiedRuns: 0,
          llmTokens: 0,
        },
      },
    ],
  };
}

describe("the run report", () => {
  it("has zero totals and empty lists with an empty verdict log, journal and library", () => {
    const empty: RunReportSources = {
      verdicts: {
        list: () => [],
        rollup: () => {
          throw new Error("no run to roll up");
        },
      },
      journal: { list: () => [] },
      skills: () => [],
    };
    const text = runReportJson(empty, 42);
    expect(JSON.parse(text)).toEqual({
      schema: "corvanthe-halyx-run-report-v1",
      exportedAt: 42,
      totals: { runs: 0, verdicts: 0, pass: 0, fail: 0, inconclusive: 0, skipped: 0 },
      runs: [],
      skills: [],
      captures: { runsWithCaptures: 0, attempted: 0, byKind: {}, charsGathered: 0, keysStored: 0, keysConsumed: 0 },
    });
    expect(text).toContain('\n  "schema"');
    expect(runReportFileName(42)).toBe("run-report-42.json");
  });

  it("sums the per-run rollups, the skills' rates and the runs that attempted captures", () => {
    const report = buildRunReport(
      sources(
        [
          { runId: "run_1", total: 3, pass: 2, fail: 1, inconclusive: 0, skipped: 0 },
          { runId: "run_2", total: 2, pass: 0, fail: 0, inconclusive: 1, skipped: 1 },
        ],
        [
          {
            captureStats: stats({
              attempted: 2,
              byKind: { page_text: 2 },
              charsGathered: 100,
              keysStored: ["a", "b"],
              keysConsumed: ["a"],
            }),
          },
          { captureStats: stats({ attempted: 0, keysStored: ["ignored"] }) },
          {},
          {
            captureStats: stats({
              attempted: 1,
              byKind: { page_text: 1, clipboard: 1 },
              charsGathered: 5,
              keysStored: ["c"],
            }),
          },
        ],
      ),
      7,
    );
    expect(report.totals).toEqual({ runs: 2, verdicts: 5, pass: 2, fail: 1, inconclusive: 1, skipped: 1 });
    expect(report.runs.map((r) => r.runId)).toEqual(["run_1", "run_2"]);
    expect(report.skills).toEqual([
      {
        id: "k1",
        name: "Export",
        runs: 4,
        successfulRuns: 3,
        verifiedRuns: 2,
        repairs: 1,
        der: 0.75,
        costPerVerifiedSuccess: 250,
        llmTokens: 500,
      },
      {
        id: "k2",
        name: "New",
        runs: 0,
        successfulRuns: 0,
        verifiedRuns: 0,
        repairs: 0,
        der: null,
        costPerVerifiedSuccess: null,
        llmTokens: 0,
      },
    ]);
    expect(report.captures).toEqual({
      runsWithCaptures: 2,
      attempted: 3,
      byKind: { page_text: 3, clipboard: 1 },
      charsGathered: 105,
      keysStored: 3,
      keysConsumed: 1,
    });
  });
});
