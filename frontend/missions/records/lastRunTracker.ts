// The most recent clean run that could be saved as a skill: a completed run of the engine's current
// plan with at least one step, never a skill replay.

import type { WorkflowEngineApi } from "../engine/engineApi";
import type { MultiWindowMissionPlan } from "../../plan/planTypes";
import type { RunTrace } from "../../plan/runTypes";

export interface LastCompletedRun {
  plan: MultiWindowMissionPlan;
  trace: RunTrace;
  at: number;
}

export type LastRunListener = (run: LastCompletedRun | null) => void;

export type TrackedEngine = Pick<WorkflowEngineApi, "subscribeRunComplete" | "getState">;

export class LastRunTracker {
  private last: LastCompletedRun | null = null;
  private readonly listeners = new Set<LastRunListener>();
  private unsubscribe: (() => void) | null = null;

  constructor(private readonly now: () => number) {}

  /** Subscribes to the engine's run completions; later calls do nothing. */
  init(engine: TrackedEngine): void {
    if (this.unsubscribe) return;
    this.unsubscribe = engine.subscribeRunComplete((trace) => this.onRunComplete(engine, trace));
  }

  dispose(): void {
    this.unsubscribe?.();
    this.unsubscribe = null;
  }

  getLastCompletedRun(): LastCompletedRun | null {
    return this.last;
  }

  clear(): void {
    this.last = null;
    this.notify();
  }

  subscribe(listener: LastRunListener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private onRunComplete(engine: TrackedEngine, trace: RunTrace): void {
    if (trace.outcome !== "completed" || trace.steps.length === 0) return;
    const plan = engine.getState().plan;
    if (!plan || plan.id !== trace.planId) return;
    // A skill replay is never offered as a new skill.
    if (plan.metadata?.skillId !== undefined) return;
    this.last = { plan, trace, at: this.now() };
    this.notify();
  }

  private notify(): void {
    for (const listener of [...this.listeners]) {
      try {
        listener(this.last);
      } catch {
        // A failing view does not stop the others.
      }
    }
  }
}
