import { describe, expect, it } from "vitest";
import type { MultiWindowMissionPlan } from "../../plan/planTypes";
import type { RunCompleteListener, RunTrace, WorkflowEngineState } from "../../plan/runTypes";
import { type LastCompletedRun, LastRunTracker, type TrackedEngine } from "./lastRunTracker";

function fakeEngine(plan: MultiWindowMissionPlan | null) {
  const listeners = new Set<RunCompleteListener>();
  const engine: TrackedEngine & {
    plan: MultiWindowMissionPlan | null;
    finish(trace: RunTrace): void;
    listeners: number;
  } = {
    plan,
    getState: () => ({ plan: engine.plan }) as WorkflowEngineState,
    subscribeRunComplete(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    finish: (trace) => listeners.forEach((listener) => listener(trace)),
    get listeners() {
      return listeners.size;
    },
  };
  return engine;
}

const plan = (metadata?: Record<string, unknown>): MultiWindowMissionPlan => ({
  id: "plan_a",
  goal: "g",
  chatId: "c",
  phases: [],
  ...(metadata ? { metadata } : {}),
});

const trace = (overrides: Partial<RunTrace> = {}): RunTrace => ({
  planId: "plan_a",
  runId: "run_1",
  startedAt: 1,
  finishedAt: 2,
  outcome: "completed",
  steps: [{ phaseId: "p", stepId: "s", action: "click", runtimeParams: {}, attempts: 1, success: true, elapsedMs: 1 }],
  captureStats: { attempted: 0, byKind: {}, charsGathered: 0, keysStored: [], keysConsumed: [] },
  ...overrides,
});

describe("lastRunTracker", () => {
  it("remembers a completed run of the current plan and tells its subscribers", () => {
    const engine = fakeEngine(plan());
    const tracker = new LastRunTracker(() => 99);
    const told: (LastCompletedRun | null)[] = [];
    tracker.subscribe((run) => told.push(run));
    tracker.subscribe(() => {
      throw new Error("a broken view");
    });
    tracker.init(engine);
    tracker.init(engine);
    expect(engine.listeners).toBe(1);
    const done = trace();
    engine.finish(done);
    expect(tracker.getLastCompletedRun()).toEqual({ plan: plan(), trace: done, at: 99 });
    expect(told).toHaveLength(1);
    tracker.clear();
    expect(tracker.getLastCompletedRun()).toBeNull();
    expect(told.at(-1)).toBeNull();
  });

  it.each<[string, MultiWindowMissionPlan | null, Partial<RunTrace>]>([
    ["a failed run", plan(), { outcome: "failed" }],
    ["a skill replay", plan({ skillId: "skill_1" }), {}],
    ["a run without steps", plan(), { steps: [] }],
    ["a run of another plan", { ...plan(), id: "plan_b" }, {}],
    ["a run after the plan was unloaded", null, {}],
  ])("ignores %s and keeps the earlier run", (_name, current, overrides) => {
    const engine = fakeEngine(plan());
    const tracker = new LastRunTracker(() => 1);
    tracker.init(engine);
    engine.finish(trace({ runId: "first" }));
    engine.plan = current;
    engine.finish(trace({ runId: "second", ...overrides }));
    expect(tracker.getLastCompletedRun()?.trace.runId).toBe("first");
  });
});
