import { describe, expect, it } from "vitest";
import { MemoryStorage } from "../../testing/fakeNative";
import type { RunTrace, TraceStep } from "../../plan/runTypes";
import {
  DISTILL_NUDGES_KEY,
  DistillNudgeService,
  type NudgeSkill,
  localDayKey,
  shouldNudgeDistill,
} from "./distillNudgeService";

const NOON = new Date(2026, 11, 15, 12, 0, 0).getTime();
const DAY = 86_400_000;

const step = (overrides: Partial<TraceStep> = {}): TraceStep => ({
  phaseId: "p1",
  stepId: "s1",
  action: "click",
  runtimeParams: {},
  attempts: 1,
  success: true,
  elapsedMs: 5,
  verified: true,
  verification: { verdict: "verified", method: "element_state" },
  ...overrides,
});

const trace = (overrides: Partial<RunTrace> = {}): RunTrace => ({
  planId: "plan_a",
  runId: "run_plan_a_1",
  startedAt: 1,
  finishedAt: 2,
  outcome: "completed",
  steps: [step()],
  captureStats: { attempted: 0, byKind: {}, charsGathered: 0, keysStored: [], keysConsumed: [] },
  ...overrides,
});

const matching = (goal: string, skills: readonly NudgeSkill[]) => skills.filter(() => goal.includes("report"));

describe("shouldNudgeDistill", () => {
  it.each<[string, Partial<Parameters<typeof shouldNudgeDistill>[0]>, string]>([
    ["failed run", { trace: trace({ outcome: "failed", steps: [] }) }, "run did not complete"],
    ["no steps", { trace: trace({ steps: [] }) }, "empty run"],
    [
      "a failed verdict beside verified ones",
      { trace: trace({ steps: [step(), step({ verification: { verdict: "failed", method: "vision" } })] }) },
      "a step failed verification",
    ],
    [
      "no verified step",
      {
        trace: trace({ steps: [step({ verified: false, verification: { verdict: "unverifiable", method: "none" } })] }),
      },
      "no verification evidence — an unverified run should not be canonized",
    ],
    ["a skill's own plan", { skills: [{ id: "k", plan: { id: "plan_a" } }] }, "this run IS a skill replay"],
    [
      "a skill distilled from it",
      { skills: [{ id: "k", distilledFromPlanId: "plan_a" }] },
      "this run IS a skill replay",
    ],
    [
      "a matching skill",
      { goal: "export the report", skills: [{ id: "k" }], matchSkillsToGoal: matching },
      "an existing skill already matches this goal",
    ],
    ["nudged today", { nudgedDays: { plan_a: localDayKey(NOON) } }, "already nudged for this plan today"],
    [
      "a clean verified run",
      { goal: "export the report", skills: [{ id: "k" }], nudgedDays: { plan_a: localDayKey(NOON - DAY) } },
      "verified clean run with no matching skill",
    ],
  ])("%s", (_name, overrides, reason) => {
    const decision = shouldNudgeDistill({
      trace: trace(),
      goal: "",
      skills: [],
      nudgedDays: {},
      nowMs: NOON,
      ...overrides,
    });
    expect(decision).toEqual({ nudge: reason === "verified clean run with no matching skill", reason });
  });
});

describe("nudge records", () => {
  it("nudges the same plan once a day and again the next day", () => {
    const storage = new MemoryStorage();
    const service = new DistillNudgeService(() => storage);
    const ask = (now: number) =>
      shouldNudgeDistill({ trace: trace(), goal: "g", skills: [], nudgedDays: service.readNudgedDays(), nowMs: now });
    const answers: boolean[] = [];
    for (const now of [NOON, NOON + 3_600_000, NOON + DAY]) {
      const decision = ask(now);
      answers.push(decision.nudge);
      if (decision.nudge) service.markNudged("plan_a", now);
    }
    expect(answers).toEqual([true, false, true]);
    expect(JSON.parse(storage.getItem(DISTILL_NUDGES_KEY) ?? "{}")).toEqual({ plan_a: localDayKey(NOON + DAY) });
  });

  it("keeps the 50 latest plans and reads a broken record as empty", () => {
    const storage = new MemoryStorage();
    const service = new DistillNudgeService(() => storage);
    for (let i = 1; i <= 52; i += 1) service.markNudged(`plan_${i}`, NOON);
    const ids = Object.keys(service.readNudgedDays());
    expect(ids).toHaveLength(50);
    expect(ids[0]).toBe("plan_3");
    storage.setItem(DISTILL_NUDGES_KEY, "[1,2]");
    expect(service.readNudgedDays()).toEqual({});
    storage.failWrites = true;
    expect(() => service.markNudged("plan_x", NOON)).not.toThrow();
  });

  it("writes the local day as year-month-day", () => {
    expect(localDayKey(new Date(2026, 0, 5, 23, 59).getTime())).toBe("2026-01-05");
  });
});
