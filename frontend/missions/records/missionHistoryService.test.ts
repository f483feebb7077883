import { describe, expect, it } from "vitest";
import type { MultiWindowMissionPlan } from "../../plan/planTypes";
import { MemoryStorage } from "../../testing/fakeNative";
import {
  MISSION_HISTORY_KEY,
  MissionHistoryService,
  historyEntryFileName,
  historyExportFileName,
} from "./missionHistoryService";

function plan(id: string, goal: string, metadata?: MultiWindowMissionPlan["metadata"]): MultiWindowMissionPlan {
  return { id, goal, chatId: "", phases: [], ...(metadata ? { metadata } : {}) };
}

function setup(storage = new MemoryStorage(), randomUuid?: () => string) {
  let clock = 1_000;
  const history = new MissionHistoryService({
    storage: () => storage,
    now: () => (clock += 10),
    random: Math.random,
    randomUuid,
  });
  return { history, storage };
}

describe("mission history: recording and replacing", () => {
  it("keeps the 80 newest plans, newest first, under fresh ids and trimmed goals", () => {
    const { history, storage } = setup();
    for (let i = 0; i < 81; i++) history.recordPlan(plan(`p${i}`, i === 80 ? "   " : ` goal ${i} `));
    const entries = history.list();
    expect(entries).toHaveLength(80);
    expect(entries[0]!.goal).toBe("(no goal)");
    expect(entries[1]!.goal).toBe("goal 79");
    expect(entries.at(-1)!.plan.id).toBe("p1");
    expect(entries[0]!.id).toMatch(/^hist_\d+_[0-9a-z]{7}$/);
    expect(JSON.parse(storage.getItem(MISSION_HISTORY_KEY)!)).toHaveLength(80);
  });

  it("upserts a macro plan over the entry of the same recording, keeping the old goal when the new is blank", () => {
    const { history } = setup();
    const first = history.recordPlan(plan("m1", "Fill the form", { sourceRecordingId: "rec_1" }));
    history.recordPlan(plan("other", "Other"));
    const replaced = history.upsertMacroPlan(plan("m2", " ", { sourceRecordingId: "rec_1" }));
    expect(replaced.id).toBe(first.id);
    expect(history.list().map((e) => [e.goal, e.plan.id])).toEqual([
      ["Fill the form", "m2"],
      ["Other", "other"],
    ]);
    history.upsertMacroPlan(plan("m3", "New recording", { sourceRecordingId: "rec_2" }));
    expect(history.list()).toHaveLength(3);
  });

  it("replaces the entry holding an edited plan's id and moves it first, else records it", () => {
    const { history } = setup();
    const edited = history.recordPlan(plan("a", "A"));
    history.recordPlan(plan("b", "B"));
    history.replacePlan("a", plan("a", "A, edited"));
    expect(history.list().map((e) => [e.id === edited.id, e.goal])).toEqual([
      [true, "A, edited"],
      [false, "B"],
    ]);
    history.replacePlan("c", plan("c", "C"));
    expect(history.list().map((e) => e.goal)).toEqual(["C", "A, edited", "B"]);
  });
});

describe("mission history: clone", () => {
  it("copies the plan under a new id without its schedule and picks the next free copy goal", () => {
    const { history } = setup(undefined, () => "uuid-1");
    const source = history.recordPlan(plan("s", "Report", { schedule: { every: "day" } as never }));
    const first = history.clone(source.id)!;
    expect(first.goal).toBe("Report (copy)");
    expect(first.plan.id).toBe("uuid-1");
    expect(first.plan.metadata).toBeUndefined();
    expect(history.clone(first.id)!.goal).toBe("Report (copy 2)");
    expect(history.clone(source.id)!.goal).toBe("Report (copy 3)");
    expect(history.clone(source.id, { goal: "  Weekly report " })!.goal).toBe("Weekly report");
    expect(history.getById(source.id)!.plan.metadata).toEqual({ schedule: { every: "day" } });
    expect(history.clone("hist_missing")).toBeUndefined();
  });

  it("keeps other metadata and falls back to a history-style id without UUIDs", () => {
    const { history } = setup(undefined, () => {
      throw new Error("insecure context");
    });
    const source = history.recordPlan(plan("s", "Child", { schedule: {}, sourceRecordingId: "rec" } as never));
    const copy = history.clone(source.id)!;
    expect(copy.plan.metadata).toEqual({ sourceRecordingId: "rec" });
    expect(copy.plan.id).toMatch(/^hist_\d+_[0-9a-z]{7}$/);
  });
});

describe("mission history: export, import and file names", () => {
  it.each([
    ["Open the Q3 Report & save totals!", "hist_1", "corvanthe-mission-open-the-q3-report-save-totals-hist_1.json"],
    ["   ", "hist_2", "corvanthe-mission-mission-hist_2.json"],
    ["—", "hist_3", "corvanthe-mission-mission-hist_3.json"],
    [
      "A very long goal that keeps going past the limit",
      "hist_4",
      "corvanthe-mission-a-very-long-goal-that-keeps-going-pa-hist_4.json",
    ],
  ])("names the entry %j as a file", (goal, id, name) => {
    expect(historyEntryFileName({ id, goal })).toBe(name);
  });

  it("names the whole export by the time", () => {
    expect(historyExportFileName(Date.UTC(2026, 11, 16, 4, 5, 6, 789))).toBe(
      "corvanthe-missions-2026-12-16T04-05-06-789Z.json",
    );
  });

  it("exports with two-space indentation and imports back, merging by id and strip engine-only params", () => {
    const { history } = setup();
    const a = history.recordPlan(plan("a", "A"));
    history.recordPlan(plan("b", "B"));
    const text = history.exportJson([a.id]);
    expect(text).toContain('\n  "schema": "corvanthe-mission-history-export-v1"');
    expect(JSON.parse(text).entries.map((e: { goal: string }) => e.goal)).toEqual(["A"]);
    expect(JSON.parse(history.exportEntryJson(a.id)!).entries).toHaveLength(1);
    expect(history.exportEntryJson("nope")).toBeUndefined();

    const other = setup().history;
    const hostile = { ...plan("h", "H"), phases: [{ steps: [{ id: "s", params: { __dialogBound: true, x: 1 } }] }] };
    const result = other.importEntries(
      JSON.stringify({
        entries: [
          { id: a.id, savedAt: 5, goal: "A again", plan: plan("a", "A again") },
          { id: "hist_h", savedAt: 9_999_999, goal: "H", plan: hostile },
          { id: "bad", goal: "no time", plan: {} },
          { id: "hist_odd", savedAt: 7, goal: "Odd", plan: { phases: "not a list" } },
        ],
      }),
    );
    expect(result).toEqual({ ok: true, count: 3, total: 3, skipped: 1 });
    expect(other.list().map((e) => e.goal)).toEqual(["H", "Odd", "A again"]);
    expect(other.list()[0]!.plan.phases[0]!.steps[0]!.params).toEqual({ x: 1 });
    // A hand-edited plan comes in the shape the engine and the plan dock read.
    expect(other.getById("hist_odd")!.plan).toMatchObject({ goal: "", phases: [] });
    expect(history.importEntries(text)).toEqual({ ok: true, count: 1, total: 2, skipped: 0 });
  });

  it.each([
    ["{oops", "Invalid JSON."],
    ['{"entries": 3}', "Expected an array of entries or { entries: [...] }."],
    ['"text"', "Expected an array of entries or { entries: [...] }."],
    ['[{"id": "x"}, null, 4]', "No valid mission history entries in file."],
  ])("refuses %s", (text, error) => {
    const { history } = setup();
    history.recordPlan(plan("a", "A"));
    expect(history.importEntries(text)).toEqual({ ok: false, error });
    expect(history.list()).toHaveLength(1);
  });

  it("loads an unreadable stored list as empty and drops invalid stored entries", () => {
    const storage = new MemoryStorage();
    storage.setItem(MISSION_HISTORY_KEY, "not json");
    expect(setup(storage).history.list()).toEqual([]);
    storage.setItem(
      MISSION_HISTORY_KEY,
      JSON.stringify([
        { id: "hist_1", savedAt: 1, goal: "G", plan: plan("p", "G") },
        { id: "hist_2", goal: 3 },
      ]),
    );
    expect(
      setup(storage)
        .history.list()
        .map((e) => e.id),
    ).toEqual(["hist_1"]);
  });
});
