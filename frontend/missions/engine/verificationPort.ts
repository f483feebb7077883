// The seam between the engine and the verification service. The engine owns the run (position,
// waits, dispatch, the plan copy); verification decides whether a step had its effect and whether a
// repair is worth a try. Until a verification service is installed, nothing is verified and nothing
// is repaired, and a host wait_for step fails.

import type { VerificationPolicy } from "../../settings/settingsRecord";
import type { MissionPhase, MissionStep, MultiWindowMissionPlan } from "../../plan/planTypes";
import type { ExecutionRecord, StepOutcome, TraceStep } from "../../plan/run";
import type { PostState } from "../../plan/postState";
import type { RepairAnswer, RepairHandler, StepVerdict, VerificationDelta } from "../../plan/verdicts";
import type { RunWaitService } from "../../plan/runWaitService";

/** What the engine lends the verification service for one step of the current run. */
export interface VerificationHost {
  readonly goal: string;
  /** The engine's plan copy (template values, repair deltas applied). */
  readonly plan: MultiWindowMissionPlan;
  /** The run id, or "run_<plan id or adhoc>_<start time>" before one is set. */
  readonly runId: string;
  /** The plan metadata's skillId when set, else the plan id. */
  readonly planOrSkillId: string;
  readonly runWaits: RunWaitService;
  now(): number;
  log(message: string): void;
  /** True once the run was stopped or replaced; the caller abandons its work at once. */
  isStale(): boolean;
  /** A copy of the run's trace so far. */
  trace(): TraceStep[];
  setStepVerdict(stepId: string, verdict: StepVerdict): void;
  /** The baseline run's verdict for this step (drift detection), if a baseline was set. */
  baselineVerdict(stepId: string): StepVerdict["verdict"] | undefined;
  /** The policy a skill run set for itself, else null. */
  policyOverride(): VerificationPolicy | null;
  /** A handler installed with setRepairHandler, else null (the built-in handler applies). */
  customRepairHandler(): RepairHandler | null;
  /** Spends one built-in repair of this run: the repairs left afterwards, or null when none were left. */
  spendMissionRepair(): number | null;
  /** The world-model location whose last native window id is the step's windowId. */
  locationIdFor(step: MissionStep): string | undefined;
  executionRecord(stepId: string): ExecutionRecord | undefined;
  /** Keeps the latest post-state for the step's trace entry. */
  notePostState(stepId: string, postState: PostState): void;
  /**
   * Writes a repair into the engine's plan copy as a delta (action, params, an inserted wait) and
   * answers the step to attempt now. Keys beginning "__" in the repaired params are dropped.
   */
  applyRepair(phase: MissionPhase, step: MissionStep, answer: RepairAnswer): MissionStep;
  /** Why the repair may not be applied at all (it would move the step to another program's window), if so. */
  repairRefusal(phase: MissionPhase, step: MissionStep, answer: RepairAnswer): string | undefined;
  /**
   * Dispatches the step once more through the engine's step entry. A step that became a command
   * comes back as a failure with `pause: "shell_command"` instead of running.
   */
  redispatch(phase: MissionPhase, step: MissionStep): Promise<StepOutcome>;
  /**
   * The engine's dialog check for a failed probe: "cleared" when the guard cleared the dialog or
   * re-bound steps, "pause" when the run must wait for the user (the pending dialog is recorded).
   */
  dialogCheck(phase: MissionPhase, step: MissionStep, lastMessage?: string): Promise<"cleared" | "pause" | "none">;
}

export interface RepairResult {
  repaired: boolean;
  outcome: StepOutcome;
}

export interface EngineVerification {
  /** A wait_for step whose target is the host. */
  waitFor(host: VerificationHost, phase: MissionPhase, step: MissionStep): Promise<StepOutcome>;
  /** Postconditions of a host step with `verify` and no `outputCapture`, after a successful dispatch. */
  verifyPostconditions(
    host: VerificationHost,
    phase: MissionPhase,
    step: MissionStep,
    outcome: StepOutcome,
  ): Promise<StepOutcome>;
  /** A successful step whose `outputCapture` uses a non-deterministic method: probe and drift. */
  verifyProbe(
    host: VerificationHost,
    phase: MissionPhase,
    step: MissionStep,
    outcome: StepOutcome,
  ): Promise<StepOutcome>;
  /** One self-repair for a failed outcome; `repaired` says whether a repaired attempt ran. */
  tryRepair(
    host: VerificationHost,
    phase: MissionPhase,
    step: MissionStep,
    failed: StepOutcome,
    delta?: VerificationDelta,
  ): Promise<RepairResult>;
}

export const WAIT_FOR_NEEDS_VERIFICATION = "wait_for needs the verification service";

/** Nothing verified, nothing repaired; wait_for cannot run. */
export const inertVerification: EngineVerification = {
  async waitFor() {
    return { success: false, attempts: 1, failureReason: "execution", lastMessage: WAIT_FOR_NEEDS_VERIFICATION };
  },
  async verifyPostconditions(_host, _phase, _step, outcome) {
    return outcome;
  },
  async verifyProbe(_host, _phase, _step, outcome) {
    return outcome;
  },
  async tryRepair(_host, _phase, _step, failed) {
    return { repaired: false, outcome: failed };
  },
};
