import { describe, expect, it } from "vitest";
import type { VerdictLogEntry } from "../../plan/verdicts";
import type { UsageSummary } from "../../models/llmUsage";
import {
  buildInsightsSnapshot,
  characterSize,
  insightsAge,
  resolveRunSubject,
  routineTime,
  type SubjectLists,
} from "./insights";

const DAY = 86_400_000;
const T0 = new Date(2026, 11, 10, 12, 0, 0).getTime();
const usage: UsageSummary = { sessionTokens: 0, sessionCalls: 0, todayTokens: 0, last7DaysTokens: 0, days: [] };

const verdict = (stepId: string, outcome: string, ts: number, runId = `run_${ts}`): VerdictLogEntry =>
  ({ runId, planOrSkillId: "plan_a", stepId, outcome, ts }) as VerdictLogEntry;

const snapshot = (verdicts: VerdictLogEntry[]) =>
  buildInsightsSnapshot({ verdicts, skills: [], recordings: [], schedules: [], journal: [], usage }, T0);

describe("insights snapshot", () => {
  it("finds flaky and failing steps: pass, fail, pass flips every time; pass, pass is neither", () => {
    const s = snapshot([
      verdict("s1", "pass", T0),
      verdict("s1", "fail", T0 + 1),
      verdict("s1", "inconclusive", T0 + 2),
      verdict("s1", "pass", T0 + 3),
      verdict("s2", "pass", T0),
      verdict("s2", "pass", T0 + 1),
    ]);
    expect(s.flakySteps).toEqual([
      {
        planOrSkillId: "plan_a",
        stepId: "s1",
        runs: 3,
        pass: 2,
        fail: 1,
        flipRate: 1,
        lastOutcome: "pass",
        lastTs: T0 + 3,
      },
    ]);
    expect(s.topFailingSteps).toEqual([{ planOrSkillId: "plan_a", stepId: "s1", fails: 1, lastTs: T0 + 3 }]);
    expect(s.likelyFalsePositives).toBe(1);
    expect(s.verdictTotals).toMatchObject({ verdicts: 6, pass: 4, fail: 1, inconclusive: 1, skipped: 0 });
  });

  it("counts a step of each run by its last attempt: a repaired failure is neither failing nor flaky", () => {
    const repaired = snapshot([
      verdict("s1", "fail", T0, "run_a"),
      verdict("s1", "pass", T0 + 1, "run_a"),
      verdict("s2", "pass", T0 + 1, "run_a"),
    ]);
    expect([repaired.topFailingSteps, repaired.flakySteps]).toEqual([[], []]);
    expect(repaired.verdictTotals).toMatchObject({ verdicts: 3, pass: 2, fail: 1 });
    const acrossRuns = snapshot([
      verdict("s1", "fail", T0, "run_a"),
      verdict("s1", "pass", T0 + 1, "run_a"),
      verdict("s1", "pass", T0 + 2, "run_b"),
      verdict("s1", "fail", T0 + 3, "run_c"),
    ]);
    expect(acrossRuns.topFailingSteps).toEqual([{ planOrSkillId: "plan_a", stepId: "s1", fails: 1, lastTs: T0 + 3 }]);
    expect(acrossRuns.flakySteps).toMatchObject([{ stepId: "s1", runs: 3, pass: 2, fail: 1, flipRate: 0.5 }]);
  });

  it("orders failing steps by fails then recency and keeps eight", () => {
    const verdicts = Array.from({ length: 10 }, (_, i) => verdict(`s${i}`, "fail", T0 + i));
    verdicts.push(verdict("s0", "fail", T0 + 20));
    const failing = snapshot(verdicts).topFailingSteps.map((step) => step.stepId);
    expect(failing).toEqual(["s0", "s9", "s8", "s7", "s6", "s5", "s4", "s3"]);
  });

  it("gives a day of only inconclusive verdicts no pass rate, and keeps the last 14 days oldest first", () => {
    const verdicts = Array.from({ length: 16 }, (_, i) =>
      verdict("s", i === 15 ? "inconclusive" : "pass", T0 + i * DAY),
    );
    const days = snapshot(verdicts).passRateByDay;
    expect(days).toHaveLength(14);
    expect(days[0].date < days[13].date).toBe(true);
    expect(days[13]).toMatchObject({ verdicts: 1, inconclusive: 1, passRate: null });
    expect(days[0].passRate).toBe(1);
  });
});

describe("resolveRunSubject", () => {
  const lists: SubjectLists = {
    skills: [{ id: "sk_1", name: "Report", plan: { id: "plan_skill" } }],
    recordings: [{ recordingId: "rec_1", displayName: "Fill form" }],
    history: [
      { id: "h_1", goal: "Send mail", plan: { id: "plan_h1" } },
      { id: "h_2", goal: "From macro", plan: { id: "plan_h2", metadata: { sourceRecordingId: "rec_1" } } },
    ],
    schedules: [{ schedule_id: "sched_x_1", name: "Morning" }],
  };
  it.each([
    ["plan_skill", { kind: "skill", id: "sk_1", label: "Report" }],
    ["scheduled_sched_x_1_17", { kind: "schedule", id: "sched_x_1", label: "Morning" }],
    ["scheduled_gone_3", { kind: "unknown", id: "scheduled_gone_3", label: "scheduled_gone_3" }],
    ["plan_h1", { kind: "history", id: "h_1", label: "Send mail" }],
    ["h_2", { kind: "macro", id: "rec_1", label: "Fill form" }],
    ["rec_1", { kind: "macro", id: "rec_1", label: "Fill form" }],
    ["other", { kind: "unknown", id: "other", label: "other" }],
  ])("%s", (id, expected) => {
    expect(resolveRunSubject(id, lists)).toEqual(expected);
  });
});

describe("insights formatting", () => {
  it.each([
    ["7:5", "09:00"],
    ["7:05", "07:05"],
    ["23:59", "23:59"],
    ["24:00", "09:00"],
    ["soon", "09:00"],
  ])("routine time %s → %s", (input, expected) => expect(routineTime(input)).toBe(expected));

  it.each([
    [59_000, "59s ago"],
    [90_000, "2m ago"],
    [3 * 3_600_000, "3h ago"],
    [36 * 3_600_000, "2d ago"],
  ])("age of %d ms", (ms, expected) => expect(insightsAge(T0 - ms, T0)).toBe(expected));

  it.each([
    [999, "999 chars"],
    [1500, "1.5k chars"],
    [2_340_000, "2.3M chars"],
  ])("size %d", (chars, expected) => expect(characterSize(chars)).toBe(expected));
});
