import { describe, expect, it } from "vitest";
import type { ScheduleHistoryEntry } from "../schedule/scheduleRuntime";
import {
  type ScheduleFormState,
  VALIDATION,
  localMoment,
  newScheduleForm,
  scheduleEditOf,
  scheduleInputOf,
  validateScheduleForm,
} from "./scheduleFormModel";

const entry = (goal: string, metadata: Record<string, unknown> = {}): ScheduleHistoryEntry => ({
  id: "hist_1",
  savedAt: 0,
  goal,
  plan: { id: "plan_1", goal, chatId: "c", phases: [], metadata },
});
// 2026-03-10 14:37:42 local, a Tuesday.
const NOW = new Date(2026, 2, 10, 14, 37, 42).getTime();

describe("newScheduleForm", () => {
  it("starts five minutes from now with the seconds cleared, on that day's weekday and date", () => {
    const form = newScheduleForm(entry("Send the weekly report"), NOW);
    expect(form).toMatchObject({
      name: "Send the weekly report",
      kind: "once",
      time: "14:42",
      startDate: "2026-03-10",
      daysOfWeek: [2],
      dayOfMonth: "10",
      enabled: true,
      autoStart: true,
      skipIfBusy: true,
      missedRun: "run_asap",
      manifest: null,
    });
    expect(localMoment(form.startDate, form.time)).toBe(new Date(2026, 2, 10, 14, 42, 0).getTime());
  });

  it("crosses midnight into the next day's date and weekday", () => {
    const form = newScheduleForm(entry("x"), new Date(2026, 2, 31, 23, 58, 10).getTime());
    expect([form.startDate, form.time, form.daysOfWeek, form.dayOfMonth]).toEqual(["2026-04-01", "00:03", [3], "1"]);
  });

  it.each([
    [{ suggestedCadence: "daily" }, "daily"],
    [{ suggestedCadence: "weekly" }, "weekly"],
    [{ suggestedCadence: "monthly" }, "monthly"],
    [{ suggestedCadence: "hourly" }, "once"],
    [{}, "once"],
  ])("takes the kind from the plan's suggested cadence %j", (metadata, kind) => {
    expect(newScheduleForm(entry("x", metadata), NOW).kind).toBe(kind);
  });

  it("shortens a long goal to 54 characters", () => {
    const name = newScheduleForm(entry("a".repeat(80)), NOW).name;
    expect([name.length, name.endsWith("…")]).toEqual([54, true]);
  });
});

describe("validateScheduleForm", () => {
  const valid = (patch: Partial<ScheduleFormState>): ScheduleFormState => ({
    ...newScheduleForm(entry("Report"), NOW),
    kind: "daily",
    ...patch,
  });

  // Each row breaks one more field than the row before it: the first problem in form order wins.
  it.each<[Partial<ScheduleFormState>, string | null]>([
    [{}, null],
    [{ maxRuns: "0" }, VALIDATION.maxRuns],
    [{ maxRuns: "1.5", endDate: "2026-03-09" }, VALIDATION.end],
    [{ maxRuns: "0", endDate: "2026-03-09", kind: "monthly", dayOfMonth: "32" }, VALIDATION.monthly],
    [{ kind: "weekly", daysOfWeek: [], endDate: "2026-03-09" }, VALIDATION.weekly],
    [{ kind: "weekly", daysOfWeek: [], time: "9:30" }, VALIDATION.time],
    [{ time: "24:00", name: "   " }, VALIDATION.name],
  ])("%j → %s", (patch, error) => {
    expect(validateScheduleForm(valid(patch))).toBe(error);
  });

  it.each<[string, string, string | null]>([
    ["the start date before 23:59", "23:58", null],
    ["the start date at 23:59", "23:59", VALIDATION.end],
    ["the day before", "08:00", VALIDATION.end],
  ])("an end date on %s", (name, time, error) => {
    const endDate = name === "the day before" ? "2026-03-09" : "2026-03-10";
    expect(validateScheduleForm(valid({ startDate: "2026-03-10", time, endDate }))).toBe(error);
  });

  it.each([["0"], ["32"], ["x"], [""]])("refuses monthly day %j", (dayOfMonth) => {
    expect(validateScheduleForm(valid({ kind: "monthly", dayOfMonth }))).toBe(VALIDATION.monthly);
  });
});

describe("scheduleInputOf", () => {
  it("reads the date and time as local time and stores the end date at 23:59", () => {
    const form = newScheduleForm(entry("Report"), NOW);
    const input = scheduleInputOf(
      { ...form, kind: "weekly", time: "09:30", daysOfWeek: [5, 1], endDate: "2026-04-01", maxRuns: "3" },
      NOW,
      false,
    );
    expect(input.recurrence).toEqual({
      kind: "weekly",
      time_of_day: "09:30",
      start_at: new Date(2026, 2, 10, 9, 30).getTime(),
      end_at: new Date(2026, 3, 1, 23, 59).getTime(),
      days_of_week: [1, 5],
      max_runs: 3,
    });
  });

  it("keeps a watch only with a storage key, its text only for the contains modes", () => {
    const form = newScheduleForm(entry("Report"), NOW);
    expect(scheduleInputOf({ ...form, watchExpected: "x" }, NOW, false).watch).toBeUndefined();
    const watched = { ...form, watchKey: " price ", watchMode: "increased" as const, watchExpected: "x" };
    expect(scheduleInputOf(watched, NOW, false).watch).toEqual({ storageKey: "price", mode: "increased" });
    const action = {
      ...watched,
      watchMode: "contains" as const,
      watchActionKind: "skill" as const,
      watchActionRef: "s1",
      watchActionLabel: "Sk",
    };
    expect(scheduleInputOf(action, NOW, false).watch).toEqual({
      storageKey: "price",
      mode: "contains",
      expected: "x",
      action: { kind: "skill", refId: "s1", label: "Sk" },
    });
  });

  it("an edit clears what the form left empty", () => {
    const edit = scheduleEditOf(newScheduleForm(entry("Report"), NOW), NOW, false);
    expect(edit.watch).toEqual({ storageKey: "", mode: "any_change" });
    expect("verification_policy" in edit && edit.verification_policy).toBeUndefined();
    expect("auto_pause_after_failures" in edit).toBe(true);
  });
});
