// Shapes a mission run shares with the services it calls and the views that show it: dialogs that
// paused a step, host requests awaiting the user, dialog interventions, element probes, post-action
// states, step verdicts, the engine's state and its traces. Types only; nothing here imports the
// desktop or the engine.

import type {
  ExecutionTarget,
  JsonObject,
  MissionPhase,
  MissionStep,
  MultiWindowMissionPlan,
  PhaseOutput,
  PlanElementDescriptor,
  Postcondition,
} from "./planTypes";

export interface PendingDialog {
  stepId: string;
  title: string;
  kind: "modal" | "in_window" | string;
  note?: string;
  /** Control labels, as the dialog shows them. */
  controls: string[];
  windowId: string;
}

export interface PendingBridgeRequest {
  stepId: string;
  environmentId: string;
  environmentName: string;
  capability: string;
  resourceId: string;
  access: "read" | "write" | "control";
  reason?: string;
}

export interface ScreenRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export type DialogKind = "modal" | "popup" | "in_window";

export interface DetectedDialog {
  kind: DialogKind;
  /** "native_" + handle; for "in_window" the target window's id. */
  windowId: string;
  hwnd: number;
  title: string;
  className: string;
  processName: string;
  pid: number;
  ownerWindowId?: string;
  bounds: ScreenRect;
  blocking: boolean;
  isForeground: boolean;
}

export type DialogHandlingMode = "auto" | "ask" | "off";

export interface DialogHandleRequest {
  goal: string;
  phaseLabel: string;
  /** The step about to run, or the one that failed. */
  step: MissionStep;
  /** That step and up to four following steps of the phase. */
  upcomingSteps: MissionStep[];
  targetWindowIds: string[];
  trackedPids: number[];
  /** "pre_step", "post_failure", or a post-condition failure. */
  reason: string;
  lastMessage?: string;
  mode: DialogHandlingMode;
  /** The run's model-call budget for dialogs, shared across the run and decremented by the guard. */
  budget: { llmCallsLeft: number };
}

export type DialogAction =
  | { action: "click"; target: string; screenX: number; screenY: number }
  | { action: "type"; text: string }
  | { action: "keys"; keys: string[] }
  | { action: "wait"; ms: number };

export type DialogIntent = "complete" | "dismiss" | "retarget" | "ask_user";

export interface DialogDecision {
  intent: DialogIntent;
  actions: DialogAction[];
  confidence: number;
  note: string;
  /** Control names the model used that the dialog does not have. */
  unresolvedTargets: string[];
}

export type DialogOutcome = "off" | "none" | "retargeted" | "ask_user" | "persisted" | "action_failed" | "cleared";

export interface DialogInterventionRecord {
  at: number;
  reason: string;
  kind: DialogKind;
  title: string;
  windowId: string;
  outcome: DialogOutcome | "ignored";
  /** One-line descriptions of what was dispatched. */
  actions: string[];
  llmCalls: number;
  perception: "uia" | "uia+vision" | "plan";
  note: string;
  retargetedStepIds: string[];
}

export interface DialogHandleResult {
  outcome: DialogOutcome;
  record?: DialogInterventionRecord;
  pendingDialog?: Omit<PendingDialog, "stepId">;
  retarget?: { stepIds: string[]; windowId: string };
}

/** The identity of a control (an element descriptor without ancestors). */
export interface ElementIdentity {
  automationId: string | null;
  name: string | null;
  controlType: string | null;
  className: string | null;
  frameworkId: string | null;
  ancestorPath: { controlType: string | null; name: string | null }[];
  bounds: ScreenRect | null;
}

export interface ElementProbe {
  identity: ElementIdentity;
  enabled: boolean | null;
  visible: boolean | null;
  /** Null for a password field, or when the element has no value. */
  value: string | null;
  isPassword: boolean | null;
}

export interface PostStateWindow {
  windowId: string;
  fingerprint: string;
  title: string;
  processName: string;
}

export interface PostStateElement {
  identity: ElementIdentity;
  enabled: boolean | null;
  visible: boolean | null;
  value: string | null;
  /** True for a password field: its value is never read, so no check can confirm it. */
  isPassword?: boolean | null;
}

export interface PostState {
  foreground: PostStateWindow;
  targetElement?: PostStateElement;
  focusedElement?: PostStateElement;
  appeared: PostStateWindow[];
  disappeared: PostStateWindow[];
  capturedAt: number;
  captureLatencyMs: number;
  partial: boolean;
}

export interface CaptureContext {
  priorOutputs: PhaseOutput[];
  executionTarget: ExecutionTarget;
  windowId?: string;
  phaseLabel: string;
  goal: string;
}

export interface StepVerdict {
  verdict: "verified" | "failed" | "unverifiable";
  method: "element_state" | "vision" | "none";
  confidence?: number;
}

// ---------------------------------------------------------------------------------------------
// The run itself: engine state, step outcomes, traces. The engine publishes these; the journal,
// the Data Vault, the run report and the views read them.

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

// ---------------------------------------------------------------------------------------------
// Verification and repair: what the verification service, the verdict log and repair handlers
// exchange with the engine.

export type EvaluationOutcome = "pass" | "fail" | "inconclusive" | "skipped";

export interface EvaluationCheck {
  postcondition: Postcondition;
  observed: string;
  pass: boolean;
}

export interface EvaluationResult {
  checks: EvaluationCheck[];
  outcome: EvaluationOutcome;
}

export interface VerdictLogEntry {
  runId: string;
  planOrSkillId: string;
  stepId: string;
  tierUsed: string;
  checks: EvaluationCheck[];
  outcome: EvaluationOutcome;
  polledMs: number;
  latencyMs: number;
  escalatedToVision: boolean;
  ts: number;
  reason?: string;
  scope?: "environment";
  environmentId?: string;
  driverId?: string;
  surfaceId?: string;
}

export interface VerificationDelta {
  expectAnchor?: PlanElementDescriptor;
  appearedAfter?: PlanElementDescriptor;
  expect?: string;
  verdict: StepVerdict["verdict"];
  confidence?: number;
}

export interface RepairRequest {
  plan: MultiWindowMissionPlan;
  phase: MissionPhase;
  step: MissionStep;
  failureReason: StepFailureReason;
  locationId?: string;
  lastMessage?: string;
  recentTrace: TraceStep[];
  verificationDelta?: VerificationDelta;
}

export interface RepairAnswer {
  repairedAction?: string;
  repairedParams?: JsonObject;
  insertWaitMsBefore?: number;
  note: string;
}

export type RepairHandler = (request: RepairRequest) => Promise<RepairAnswer | null>;
