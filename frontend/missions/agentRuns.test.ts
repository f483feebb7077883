import { describe, expect, it } from "vitest";
import { AgentRunRegistry } from "./agentRuns";

function engine() {
  let state = { runId: "", plan: { id: "plan_a" } as { id: string } | null };
  const listeners = new Set<(s: typeof state) => void>();
  return {
    getState: () => state,
    subscribe: (listener: (s: typeof state) => void) => (listeners.add(listener), () => listeners.delete(listener)),
    /** A fresh run as the engine starts one: the old id cleared, then the new one. */
    start(runId: string) {
      for (const id of ["", runId]) {
        state = { ...state, runId: id };
        for (const listener of listeners) listener(state);
      }
    },
  } as const;
}

describe("which runs are agents'", () => {
  it("gives the mark to the one run it was made for; the user's next run of the plan is the user's", () => {
    const registry = new AgentRunRegistry();
    const runs = engine();
    registry.follow(runs as never);
    registry.mark("plan_a", "Scout");
    expect(registry.attributionFor("plan_a")).toBe("Scout");
    runs.start("run_1");
    expect(registry.isAgentRun("plan_a")).toBe(true);
    // Run again by the user: nobody marked it.
    runs.start("run_2");
    expect(registry.isAgentRun("plan_a")).toBe(false);
    // The agent runs it again: its own mark again.
    registry.mark("plan_a", "Scout");
    runs.start("run_3");
    expect(registry.attributionFor("plan_a")).toBe("Scout");
  });
});
