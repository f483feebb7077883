// The run controls: Pause, Stop, Approve, Deny, Retry step, Skip step, Skip phase and the pauses
// the run enters. The answers to a pause go by its kind, one entry per kind, so a new kind of pause
// does not compile until it says what Approve does and whether it stands for a failed step.

import type { BridgeGrantDuration, PauseKind, WorkflowEngineState } from "../../plan/run";
import type { EngineCollaborators } from "./engineWiring";
import type { EnvironmentPort, HostAccessPort } from "./enginePorts";
import type { RunState } from "./runState";
import { errorText } from "../../common/errorText";

/** What one answer to a pause borrows. */
interface RunControlContext {
  readonly state: WorkflowEngineState;
  readonly run: RunState;
  readonly environments: EnvironmentPort;
  readonly hostAccess: HostAccessPort;
  now(): number;
  update(patch: Partial<WorkflowEngineState>): void;
  log(message: string): void;
}

/** What the controls borrow from the engine: its state and the loop's switches. */
export interface ControlledRun {
  state(): WorkflowEngineState;
  run(): RunState;
  update(patch: Partial<WorkflowEngineState>): void;
  log: (message: string) => void;
  /** Ends the loop after its current body; a stop also drops what that body still does. */
  halt(how: "pause" | "stop"): void;
  /** Starts the loop again from the current position. */
  kickLoop(): void;
  /** Prunes the run's mission grants and closes its run context as stopped. */
  closeStopped(runId: string): void;
}

export interface ApproveOptions {
  bridgeDuration?: BridgeGrantDuration;
}

interface PauseBehaviour {
  /** The pause stands for a step that failed or waits for the user: Retry and Skip step apply. */
  forFailedStep: boolean;
  approve(context: RunControlContext, options: ApproveOptions): void;
}

const skipThePausedStep = (context: RunControlContext) => {
  context.update({ currentStepIndex: context.state.currentStepIndex + 1 });
  context.log("Approval granted. Skipping the failed step and continuing...");
};

const PAUSES: Record<PauseKind, PauseBehaviour> = {
  host_bridge: { forFailedStep: false, approve: grantBridgeRequest },
  shell_command: {
    forFailedStep: true,
    approve: (context) => {
      const pending = context.state.pendingCommand;
      if (pending) context.run.approvedCommands.set(pending.stepId, pending.command);
      context.log("Approval granted. Running the command once...");
    },
  },
  step_failure: { forFailedStep: true, approve: skipThePausedStep },
  dialog: { forFailedStep: true, approve: skipThePausedStep },
  credential_takeover: { forFailedStep: true, approve: skipThePausedStep },
  phase_gate: {
    forFailedStep: false,
    approve: (context) => {
      const phase = context.state.plan?.phases[context.state.currentPhaseIndex];
      if (phase) context.run.grantedPhases.add(phase.id);
      context.log("Approval granted. Running the gated phase...");
    },
  },
};

/** An approval that names no kind moves on to the next phase. */
function continueToNextPhase(context: RunControlContext): void {
  context.run.skipRestOfPhase = false;
  context.run.forEachLoop = null;
  context.update({ currentPhaseIndex: context.state.currentPhaseIndex + 1, currentStepIndex: 0 });
  context.log("Approval granted. Continuing to next phase...");
}

function pauseIsForFailedStep(kind: PauseKind): boolean {
  return PAUSES[kind].forFailedStep;
}

/** Applies Approve to the current pause; the caller resumes the run. */
function approvePause(context: RunControlContext, options: ApproveOptions): void {
  const kind = context.state.pauseKind;
  if (kind === undefined) continueToNextPhase(context);
  else PAUSES[kind].approve(context, options);
}

function grantBridgeRequest(context: RunControlContext, options: ApproveOptions): void {
  const { run } = context;
  const request = run.pendingBridgeRequest;
  if (request) {
    const duration = options.bridgeDuration ?? "once";
    const grant = context.hostAccess.createGrant(request, duration, context.now());
    try {
      context.environments.addGrant(request.environmentId, grant);
    } catch (error) {
      context.log(`Bridge grant could not be recorded: ${errorText(error)}`);
    }
    run.bridgeDecisions.set(request.stepId, { kind: "granted", grant });
    context.log(`Host access allowed (${duration}): ${request.capability} on ${request.resourceId}.`);
  }
  run.pendingBridgeRequest = null;
}

/** Refuses the pending host-access request with a receipt; the caller resumes the run. */
function denyBridgeRequest(context: RunControlContext): void {
  const { run } = context;
  const request = run.pendingBridgeRequest;
  if (request) {
    try {
      context.environments.recordReceipt(
        context.hostAccess.createReceipt(request, "", "request", "denied", undefined, context.now()),
      );
    } catch {
      // the refusal stands without its receipt
    }
    run.bridgeDecisions.set(request.stepId, { kind: "denied" });
    context.log(`Host access denied: ${request.capability} on ${request.resourceId}. No host data was copied.`);
  }
  run.pendingBridgeRequest = null;
}

/** Retry step and Skip step apply to a failed run or a pause for a failed step. */
function canRecoverStep(state: WorkflowEngineState): boolean {
  return state.status === "failed" || (state.status === "approval_needed" && state.approvalForFailedStep);
}

export class RunControl {
  constructor(
    private readonly collaborators: Pick<EngineCollaborators, "environments" | "hostAccess" | "clock" | "runWaits">,
    private readonly engine: ControlledRun,
  ) {}

  pause(): void {
    if (this.engine.state().status !== "running") return;
    this.engine.halt("pause");
    this.engine.update({ status: "paused" });
    this.engine.log("Workflow paused.");
  }

  stop(): void {
    this.collaborators.runWaits.cancelAll();
    this.engine.halt("stop");
    const runId = this.engine.state().runId;
    this.engine.run().pendingBridgeRequest = null;
    this.engine.update({ status: "idle", currentPhaseIndex: 0, currentStepIndex: 0 });
    this.clearPause();
    if (runId) this.engine.closeStopped(runId);
    this.engine.log("Workflow stopped.");
  }

  continueWait(): boolean {
    const { runWaits } = this.collaborators;
    const active = runWaits.getActive();
    if (!active || !runWaits.skip()) return false;
    const step = active.stepId ? ` (${active.stepId})` : "";
    this.engine.log(`Continue now — ended "${active.label}" early${step}.`);
    return true;
  }

  approve(options: ApproveOptions = {}): void {
    if (this.engine.state().status !== "approval_needed") return;
    approvePause(this.context(), options);
    this.resume();
  }

  denyBridge(): void {
    const state = this.engine.state();
    if (state.status !== "approval_needed" || state.pauseKind !== "host_bridge") return;
    denyBridgeRequest(this.context());
    this.resume();
  }

  retryFailedStep(): void {
    const state = this.engine.state();
    if (!canRecoverStep(state)) return;
    const step = state.plan?.phases[state.currentPhaseIndex]?.steps[state.currentStepIndex];
    if (step) this.engine.run().announcedTakeovers.delete(step.id);
    this.rearmIfFailed();
    this.engine.log("Retrying the failed step...");
    this.resume();
  }

  skipFailedStepAndContinue(): void {
    if (!canRecoverStep(this.engine.state())) return;
    this.rearmIfFailed();
    this.engine.update({ currentStepIndex: this.engine.state().currentStepIndex + 1 });
    this.engine.log("Skipping the failed step and continuing...");
    this.resume();
  }

  skipCurrentPhase(): void {
    const { status, pendingBridge } = this.engine.state();
    if (status === "running") {
      this.engine.run().skipRestOfPhase = true;
      this.collaborators.runWaits.cancelAll();
      this.engine.log("Skip phase requested — abandoning the current step at its next attempt boundary...");
      return;
    }
    if (status !== "approval_needed" && status !== "paused" && status !== "failed") return;
    if (pendingBridge) return;
    this.rearmIfFailed();
    this.engine.run().skipRestOfPhase = true;
    this.engine.log("Skipping the rest of the current phase...");
    this.resume();
  }

  enterApproval(kind: PauseKind, extra: Partial<WorkflowEngineState> = {}): void {
    this.engine.halt("pause");
    this.engine.update({
      status: "approval_needed",
      pauseKind: kind,
      approvalForFailedStep: pauseIsForFailedStep(kind),
      ...extra,
    });
  }

  clearPause(): void {
    this.engine.update({
      approvalForFailedStep: false,
      pendingBridge: undefined,
      pendingDialog: undefined,
      pauseKind: undefined,
      pendingCommand: undefined,
    });
  }

  private resume(): void {
    this.clearPause();
    this.engine.update({ status: "running" });
    this.engine.kickLoop();
  }

  /** A failed run that goes on reports its end once more. */
  private rearmIfFailed(): void {
    if (this.engine.state().status === "failed") this.engine.run().runCompleteEmitted = false;
  }

  private context(): RunControlContext {
    const { environments, hostAccess, clock } = this.collaborators;
    return {
      state: this.engine.state(),
      run: this.engine.run(),
      environments,
      hostAccess,
      now: () => clock.now(),
      update: (patch) => this.engine.update(patch),
      log: this.engine.log,
    };
  }
}
