import { describe, expect, it } from "vitest";
import { MemoryStorage } from "../../testing/fakeNative";
import { GOAL_HISTORY_KEY, GoalHistory, LEGACY_GOAL_HISTORY_KEY } from "./goalHistory";

function history(stored: Record<string, string> = {}) {
  const storage = new MemoryStorage();
  for (const [key, value] of Object.entries(stored)) storage.setItem(key, value);
  return { storage, goals: new GoalHistory(() => storage) };
}

describe("goal history", () => {
  it.each([
    [["A", "A"], ["A"]],
    [
      ["A", "B", "A"],
      ["A", "B", "A"],
    ],
    [["  A  ", "A", "   ", ""], ["A"]],
  ])("recording %j keeps %j", (typed, expected) => {
    const { goals, storage } = history();
    for (const goal of typed) goals.recordGoal(goal);
    expect(goals.listGoals()).toEqual(expected);
    expect(JSON.parse(storage.getItem(GOAL_HISTORY_KEY) ?? "null")).toEqual(expected);
  });

  it("keeps the newest 100", () => {
    const { goals } = history();
    let last: string[] = [];
    for (let i = 1; i <= 101; i += 1) last = goals.recordGoal(`goal ${i}`);
    expect(last).toHaveLength(100);
    expect(last[0]).toBe("goal 101");
    expect(last.at(-1)).toBe("goal 2");
    expect(goals.listGoals()).toEqual(last);
  });

  it("reads the legacy key while the current one is absent, and never writes or deletes it", () => {
    const legacy = JSON.stringify(["old goal", 7, " "]);
    const { goals, storage } = history({ [LEGACY_GOAL_HISTORY_KEY]: legacy });
    expect(goals.listGoals()).toEqual(["old goal"]);
    expect(goals.recordGoal("new goal")).toEqual(["new goal", "old goal"]);
    expect(storage.getItem(LEGACY_GOAL_HISTORY_KEY)).toBe(legacy);
    storage.setItem(GOAL_HISTORY_KEY, "[]");
    expect(goals.listGoals()).toEqual([]);
  });

  it("reads an unparsable record as empty and ignores a refused write", () => {
    const { goals, storage } = history({ [GOAL_HISTORY_KEY]: "{not json" });
    expect(goals.listGoals()).toEqual([]);
    storage.failWrites = true;
    expect(goals.recordGoal("A")).toEqual(["A"]);
    storage.failReads = true;
    expect(goals.listGoals()).toEqual([]);
  });
});
