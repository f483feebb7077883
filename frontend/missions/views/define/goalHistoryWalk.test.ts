import { describe, expect, it } from "vitest";
import { type GoalWalkState, typeGoal, walkNewer, walkOlder } from "./goalHistoryWalk";

describe("goal history walk", () => {
  const start: GoalWalkState = { history: ["newest", "middle", "oldest"], index: -1, kept: "", goal: "my draft" };

  it("walks back and forth and restores exactly the typed text past the newest", () => {
    let state = walkOlder(start);
    expect(state.goal).toBe("newest");
    state = walkOlder(walkOlder(walkOlder(state)));
    expect(state).toMatchObject({ index: 2, goal: "oldest" });
    state = walkNewer(walkNewer(state));
    expect(state.goal).toBe("newest");
    state = walkNewer(state);
    expect(state).toMatchObject({ index: -1, goal: "my draft" });
    expect(walkNewer(state)).toBe(state);
  });

  it("does nothing without saved goals, and typing returns to the typed text", () => {
    const empty = { ...start, history: [] };
    expect(walkOlder(empty)).toBe(empty);
    expect(typeGoal(walkOlder(start), "new text")).toMatchObject({ index: -1, goal: "new text" });
  });
});
