// Which runs an outside agent started, by plan id. The gateway marks a direct run, the mission queue
// marks a queued one before it starts, and everything that treats an agent's run differently (the
// auto-approve, the dispatch gate, the journal's attribution) reads the same record. A mark
// belongs to the one run it was made for: a later run of the same plan that nobody marked (the
// user's Start or Run again, a schedule) is the user's.

import type { WorkflowEngineState } from "../plan/run";

interface RunSource {
  getState(): Pick<WorkflowEngineState, "runId" | "plan">;
  subscribe(listener: (state: Pick<WorkflowEngineState, "runId" | "plan">) => void): () => void;
}

export class AgentRunRegistry {
  private readonly runs = new Map<string, string>();
  /** Marks made for a run that has not started yet. */
  private readonly armed = new Set<string>();

  mark(planId: string, agentName: string): void {
    this.runs.set(planId, agentName);
    this.armed.add(planId);
  }

  attributionFor(planId: string): string | undefined {
    return this.runs.get(planId);
  }

  isAgentRun(planId: string | undefined | null): boolean {
    return typeof planId === "string" && this.runs.has(planId);
  }

  /** A new run of the plan started: the agent's when its mark waited for it, else the user's. */
  runStarted(planId: string): void {
    if (this.armed.delete(planId)) return;
    this.runs.delete(planId);
  }

  /** Follows the engine's runs, each new run id once. */
  follow(engine: RunSource): () => void {
    let last = engine.getState().runId;
    return engine.subscribe((state) => {
      if (state.runId === last) return;
      last = state.runId;
      if (state.runId && state.plan) this.runStarted(state.plan.id);
    });
  }
}
