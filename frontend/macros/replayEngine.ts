// The workflow engine as replay, self-healing and the statistics use it. The engine lives in a
// higher layer; the composition hands it in.

import type { MultiWindowMissionPlan } from "../plan/planTypes";
import type { RunCompleteListener, WorkflowEngineState } from "../plan/run";
import type { RepairHandler } from "../plan/verdicts";

export interface ReplayEngine {
  getState(): WorkflowEngineState;
  /** Calls the listener at once with the state. */
  subscribe(listener: (state: WorkflowEngineState) => void): () => void;
  subscribeRunComplete(listener: RunCompleteListener): () => void;
  getRepairHandler(): RepairHandler | null;
  setRepairHandler(handler: RepairHandler | null): void;
  setRunSecrets(planId: string, values: Record<string, string>): void;
  loadPlan(plan: MultiWindowMissionPlan): void;
  start(): Promise<void>;
}
