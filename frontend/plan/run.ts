// The run itself: the engine's published state and its pauses, step outcomes, dispatch results,
// traces and capture counts. The engine publishes these; the journal, the Data Vault, the run
// report and the views read them. Types only.

import type { ExecutionTarget, JsonObject, MultiWindowMissionPlan, PhaseOutput } from "./planTypes";
import type { PendingDialog, DialogInterventionRecord } from "./dialogs";
import type { PostState } from "./postState";
import type { StepVerdict } from "./verdicts";

export interface PendingBridgeRequest {
  stepId: string;
  environmentId: string;
  environmentName: string;
  capability: string;
  resourceId: string;
  access: "read" | "write" | "control";
  reason?: string;
}

export type RunStatus = "idle" | "running" | "paused" | "approval_needed" | "completed" | "failed";

/** Why a run waits in approval_needed; absent in every other status. */
export type PauseKind =
  "phase_gate" | "step_failure" | "credential_takeover" | "dialog" | "host_bridge" | "shell_command";

/** A shell, exec or code step waiting for the user, with the exact text that would run. */
export interface PendingCommand {
  stepId: string;
  action: string;
  command: string;
}

export type StepFailureReason = "execution" | "resolution" | "policy" | "verification";

/** The result of one attempt chain of a step. A successful outcome carries reason "execution". */
export interface StepOutcome {
  success: boolean;
  attempts: number;
  lastMessage?: string;
  failureReason: StepFailureReason;
  /**
   * Set when the step could not go on without the user (a command awaiting approval, a dialog in the
   * way). The engine pauses with this kind; whoever receives such an outcome hands it back unchanged.
   */
  pause?: PauseKind;
}

/** Where and how one step ran. */
export interface ExecutionRecord {
  scope: "host" | "environment";
  environmentId?: string;
  surfaceId?: string;
  /** "windows-native", "cdp-browser", "host-bridge", or a workspace's own driver id. */
  driverId?: string;
  foregroundTakeover?: boolean;
  runtimeRepair?: string;
  bridgeReceiptId?: string;
}

/** The answer of a driver or the host dispatcher for one attempt. */
export interface DispatchResult {
  success: boolean;
  timestamp: number;
  message?: string;
  failureReason?: "execution" | "resolution" | "policy";
  execution?: ExecutionRecord;
}

export interface TraceStep {
  phaseId: string;
  stepId: string;
  action: string;
  /** The params as run: placeholders already substituted. */
  runtimeParams: JsonObject;
  locationId?: string;
  resolvedWindowId?: string;
  elementAnchor?: JsonObject;
  postElementAnchor?: JsonObject;
  attempts: number;
  success: boolean;
  elapsedMs: number;
  verification?: StepVerdict;
  repaired?: true;
  dialogInterventions?: DialogInterventionRecord[];
  execution?: ExecutionRecord;
  /** The last post-state this step's verification or wait_for captured. */
  postState?: PostState;
  /** Only in a RunTrace. */
  verified?: boolean;
}

export interface CaptureStats {
  attempted: number;
  byKind: Record<string, number>;
  charsGathered: number;
  /** Keys in first-stored order. */
  keysStored: string[];
  /** Keys a placeholder read. */
  keysConsumed: string[];
}

export interface RunTrace {
  planId: string;
  /** The run id, so listeners can join a trace with its verdicts. Empty before the first start. */
  runId: string;
  startedAt: number;
  finishedAt: number;
  outcome: "completed" | "failed";
  steps: TraceStep[];
  defaultExecutionTarget?: ExecutionTarget;
  captureStats: CaptureStats;
}

export type RunCompleteListener = (trace: RunTrace) => void;

export interface WorkflowEngineState {
  status: RunStatus;
  /** The loaded plan as a template: placeholders unsubstituted; repairs kept as deltas. */
  plan: MultiWindowMissionPlan | null;
  currentPhaseIndex: number;
  currentStepIndex: number;
  /** "[<local time of day>] <message>"; cleared only when a plan is loaded. */
  logs: string[];
  phaseOutputs: PhaseOutput[];
  approvalForFailedStep: boolean;
  trace: TraceStep[];
  runId: string;
  pendingBridge?: PendingBridgeRequest;
  pendingDialog?: PendingDialog;
  /** Set only in approval_needed. */
  pauseKind?: PauseKind;
  pendingCommand?: PendingCommand;
}

export interface WorkflowContext {
  goal: string;
  memoryContext: string;
  phaseOutputs: PhaseOutput[];
  currentPhaseIndex: number;
}

export type BridgeGrantDuration = "once" | "mission" | "persistent";

export interface CaptureContext {
  priorOutputs: PhaseOutput[];
  executionTarget: ExecutionTarget;
  windowId?: string;
  phaseLabel: string;
  goal: string;
}
