import { describe, expect, it } from "vitest";
import type { EvaluationOutcome, VerdictLogEntry } from "../../../plan/runTypes";
import { verificationReadiness } from "./readiness";
import { traceStepVerdict } from "./traceStepVerdict";

function entries(runs: number, outcomes: EvaluationOutcome[]): VerdictLogEntry[] {
  return outcomes.map((outcome, i) => ({
    runId: `run_${i % runs}`,
    planOrSkillId: "plan_1",
    stepId: `s${i}`,
    tierUsed: "element",
    checks: [],
    outcome,
    polledMs: 0,
    latencyMs: 0,
    escalatedToVision: false,
    ts: i,
  }));
}

const many = (n: number, outcome: EvaluationOutcome): EvaluationOutcome[] => Array<EvaluationOutcome>(n).fill(outcome);

interface ReadinessCase {
  name: string;
  runs: number;
  outcomes: EvaluationOutcome[];
  blockers: string[];
}

describe("verification readiness", () => {
  it.each<ReadinessCase>([
    {
      name: "25 entries from 4 runs",
      runs: 4,
      outcomes: many(25, "pass"),
      blockers: ["Only 4 distinct runs (need 5)."],
    },
    {
      name: "too few of everything",
      runs: 2,
      outcomes: many(3, "skipped"),
      blockers: [
        "Only 3 verdicts (need 20).",
        "Only 2 distinct runs (need 5).",
        "No decisive verdicts yet (need at least one pass or fail to measure fail rate).",
      ],
    },
    {
      name: "fail and inconclusive rates above their limits",
      runs: 5,
      outcomes: [...many(14, "pass"), ...many(2, "fail"), ...many(8, "inconclusive"), "skipped"],
      blockers: [
        "Fail rate 12.5% exceeds max 5% (2 of 16 decisive verdicts failed).",
        "Inconclusive rate 33.3% exceeds max 30% (8 of 24 verdicts inconclusive).",
      ],
    },
    { name: "ready", runs: 5, outcomes: [...many(19, "pass"), ...many(5, "inconclusive"), "skipped"], blockers: [] },
  ])("$name", ({ runs, outcomes, blockers }) => {
    const readiness = verificationReadiness(entries(runs, outcomes));
    expect(readiness.blockers).toEqual(blockers);
    expect(readiness.ready).toBe(blockers.length === 0);
  });

  it("counts totals and rates", () => {
    const readiness = verificationReadiness(entries(5, [...many(3, "pass"), "fail", "inconclusive", "skipped"]));
    expect(readiness.totals).toEqual({ verdicts: 6, runs: 5, pass: 3, fail: 1, inconclusive: 1, skipped: 1 });
    expect(readiness.failRate).toBe(0.25);
    expect(readiness.inconclusiveRate).toBe(0.2);
    expect(verificationReadiness([]).inconclusiveRate).toBeNull();
  });
});

describe("traceStepVerdict", () => {
  it.each([
    [{ verification: { verdict: "failed", method: "element_state" }, verified: true }, "failed"],
    [{ verified: true }, "verified"],
    [{ verified: false }, "failed"],
    [{}, "unverifiable"],
  ] as const)("%j → %s", (step, verdict) => {
    expect(traceStepVerdict(step)).toBe(verdict);
  });
});
