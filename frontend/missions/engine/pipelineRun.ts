// What the step pipeline borrows from the engine: the published state and its update, the run's
// private state, the log, and the engine's answers about the loop (stale, still active, pause, fail).

import type { PauseKind, WorkflowEngineState } from "../../plan/run";
import type { RunSecrets } from "./runSecrets";
import type { RunState } from "./runState";

export interface PipelineRun {
  state(): WorkflowEngineState;
  /** The state of the current run; a fresh start replaces it. */
  run(): RunState;
  goal(): string;
  update(patch: Partial<WorkflowEngineState>): void;
  log: (message: string) => void;
  /** True once the run of this generation was stopped or replaced. */
  isStale(generation: number): boolean;
  /** False once Pause or Stop ended the loop. */
  loopActive(): boolean;
  enterApproval(kind: PauseKind, extra?: Partial<WorkflowEngineState>): void;
  failRun(line: string): Promise<void>;
  readonly secrets: RunSecrets;
}
