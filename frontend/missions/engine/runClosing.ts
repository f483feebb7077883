// The end of a run: its last status and lines, the timeline entry, the mission grants pruned, the
// run context closed, and the one trace its listeners get. Also opens the run context at the start,
// so the workspace it records to is known when the run closes.

import type { MultiWindowMissionPlan } from "../../plan/planTypes";
import type { RunTrace, WorkflowEngineState } from "../../plan/run";
import { captureSummaryLine } from "./captureStats";
import type { EngineCollaborators } from "./engineWiring";
import { beginRunContext, finishRunContext } from "./runContextSession";
import type { RunState } from "./runState";
import { buildRunTrace } from "./runTrace";

type RunOutcome = "completed" | "failed";

/** What closing borrows from the engine. */
export interface ClosingRun {
  state(): WorkflowEngineState;
  run(): RunState;
  goal(): string;
  update(patch: Partial<WorkflowEngineState>): void;
  log: (message: string) => void;
  /** Ends the loop after its current body. */
  endLoop(): void;
  publishTrace(trace: RunTrace): void;
}

export class RunClosing {
  constructor(
    private readonly collaborators: Pick<EngineCollaborators, "world" | "clock" | "environments" | "runContext">,
    private readonly engine: ClosingRun,
  ) {}

  async completeRun(): Promise<void> {
    this.end("completed", "Workflow completed successfully.");
    await this.closeRun("completed");
  }

  async failRun(line: string): Promise<void> {
    this.end("failed", line);
    await this.closeRun("failed");
  }

  /** A run that failed before its first step: no summary and no timeline entry, only its trace. */
  async failBeforeStart(line: string): Promise<void> {
    this.end("failed", line);
    await this.emitRunComplete("failed");
  }

  async beginRunContext(plan: MultiWindowMissionPlan, runId: string): Promise<void> {
    const run = this.engine.run();
    if (run.contextWorkspace) return;
    const { runContext } = this.collaborators;
    run.contextWorkspace = await beginRunContext(
      runContext,
      plan,
      { runId, goal: this.engine.goal() },
      this.engine.log,
    );
  }

  closeStopped(runId: string): void {
    this.pruneMissionGrants(runId);
    void this.finishRunContext("stopped");
  }

  private end(status: RunOutcome, line: string): void {
    this.engine.endLoop();
    this.engine.update({ status });
    this.engine.log(line);
  }

  private async closeRun(outcome: RunOutcome): Promise<void> {
    const summary = captureSummaryLine(this.engine.run().captureStats);
    if (summary) this.engine.log(summary);
    try {
      this.collaborators.world.appendTimeline({
        ts: this.collaborators.clock.now(),
        type: "run",
        locationId: "",
        outcome,
        note: this.engine.state().plan?.id ?? "",
      });
    } catch {
      // the timeline is best effort
    }
    await this.emitRunComplete(outcome);
  }

  private pruneMissionGrants(runId: string): void {
    try {
      this.collaborators.environments.pruneMissionGrants(runId);
    } catch {
      // grants of a finished run expire with it anyway
    }
  }

  private async emitRunComplete(outcome: RunOutcome): Promise<void> {
    const runId = this.engine.state().runId;
    if (runId) {
      this.pruneMissionGrants(runId);
      await this.finishRunContext(outcome);
    }
    const run = this.engine.run();
    if (run.runCompleteEmitted) return;
    run.runCompleteEmitted = true;
    const state = this.engine.state();
    this.engine.publishTrace(
      buildRunTrace({
        plan: state.plan,
        runId,
        startedAt: run.startedAt,
        now: this.collaborators.clock.now(),
        outcome,
        steps: state.trace,
        stepVerdicts: run.stepVerdicts,
        phaseVerdicts: run.phaseVerdicts,
        captureStats: run.captureStats,
      }),
    );
  }

  private async finishRunContext(outcome: string): Promise<void> {
    const run = this.engine.run();
    const workspace = run.contextWorkspace;
    if (!workspace) return;
    run.contextWorkspace = null;
    await finishRunContext(
      this.collaborators.runContext,
      workspace,
      this.engine.state().runId,
      outcome,
      this.engine.log,
    );
  }
}
