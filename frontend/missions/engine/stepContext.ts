// What the engine hands its step entry and handlers for one step of the current run: the run's
// plan and ids, the collaborators, and the hooks back into the engine's private run state.

import type { DesktopAutomationService } from "../../desktop/desktopAutomationService";
import type { BridgeGrant } from "../../workspaces/bridgeAccess";
import type {
  ExecutionTarget,
  JsonObject,
  MissionPhase,
  MissionStep,
  MultiWindowMissionPlan,
  PhaseOutput,
} from "../../plan/planTypes";
import type { RunWaitService } from "../../plan/runWaitService";
import type { ExecutionRecord, StepOutcome } from "../../plan/run";
import type { ArtifactSink, StepRouter } from "./engineDeps";
import type { HostDispatcher, StepActor } from "./engineWiring";
import type { DriverRegistryPort, EnvironmentPort, HostAccessPort, RunContextPort } from "./enginePorts";
import type { RunSecrets } from "./runSecrets";
import type { EngineVerification, VerificationHost } from "./verificationPort";

/** The host desktop as the engine uses it. */
export type HostDesktop = Pick<
  DesktopAutomationService,
  | "executeAction"
  | "refreshNativeWindows"
  | "getNativeWindowsSnapshot"
  | "getHostSessionsSync"
  | "getAllSessionsSync"
  | "getBestNativeSessionWindowId"
  | "getPrimaryTrackedWindowId"
  | "hasTrackedNativeSession"
  | "touchEnvironmentSession"
  | "readClipboardText"
  | "chooseDispatchWindow"
>;

/** The shell's command door: whether the desktop shell is there, and its commands. */
export interface NativeDoor {
  isShell(): boolean;
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
}

export interface StepServices {
  router: StepRouter;
  hostDispatch: HostDispatcher;
  stepActor: StepActor;
  runWaits: RunWaitService;
  verification: EngineVerification;
  environments: EnvironmentPort;
  runContext: RunContextPort;
  hostAccess: HostAccessPort;
  drivers: DriverRegistryPort;
  artifacts: ArtifactSink;
  native: NativeDoor;
  desktop: HostDesktop;
  /** The values of masked type steps, written only into what is dispatched. */
  secrets: RunSecrets;
}

export type BridgeDecisionRecord = { kind: "granted"; grant: BridgeGrant } | { kind: "denied" };

export interface StoreCaptureOptions {
  /** Appended to the run's outputs as well as stored under its key. */
  append: boolean;
  /** The run-context source label ("step_capture", "bridge_read", …). */
  source: string;
}

/** The engine's side of one step. */
export interface StepRunHooks {
  isStale(): boolean;
  /** The skip flag is set or the loop was stopped: an attempt chain ends at its next boundary. */
  shouldAbandon(): boolean;
  recordExecution(stepId: string, record: ExecutionRecord): void;
  /** The program the step's window must be of, read as the run began; "" for none known. */
  stepProgram(stepId: string): string;
  bridgeDecision(stepId: string): BridgeDecisionRecord | undefined;
  storeCapture(
    phase: MissionPhase,
    step: MissionStep | undefined,
    key: string,
    output: PhaseOutput,
    options: StoreCaptureOptions,
  ): void;
  /** True once when the user approved exactly this command for this step; the approval is spent. */
  takeCommandApproval(stepId: string, command: string): boolean;
  verificationHost(phase: MissionPhase): VerificationHost;
}

export interface StepContext {
  plan: MultiWindowMissionPlan;
  phase: MissionPhase;
  runId: string;
  goal: string;
  /** The step runs as one item of a forEach phase: no pause can wait for the user. */
  inForEach: boolean;
  log(message: string): void;
  now(): number;
  services: StepServices;
  hooks: StepRunHooks;
}

export function policyFailure(message: string): StepOutcome {
  return { success: false, attempts: 1, failureReason: "policy", lastMessage: message };
}

export function executionFailure(message: string): StepOutcome {
  return { success: false, attempts: 1, failureReason: "execution", lastMessage: message };
}

export function succeeded(message: string): StepOutcome {
  return { success: true, attempts: 1, failureReason: "execution", lastMessage: message };
}

/** The step's target, or the host when it cannot be resolved (the router reports that error itself). */
export function targetOf(context: StepContext, step: MissionStep): ExecutionTarget {
  try {
    return context.services.hostAccess.resolveExecutionTarget(step, context.phase, context.plan);
  } catch {
    return { kind: "host" };
  }
}

export function workspaceIdOf(context: StepContext, step: MissionStep): string | undefined {
  const target = targetOf(context, step);
  return target.kind === "environment" ? target.environmentId : undefined;
}

/** The plan's own default workspace, when the plan as a whole runs in one. */
export function planWorkspaceId(plan: MultiWindowMissionPlan): string | undefined {
  const target = plan.defaultExecutionTarget;
  return target?.kind === "environment" && target.environmentId.trim() !== "" ? target.environmentId : undefined;
}

export function trimmedText(value: unknown): string {
  return typeof value === "string" ? value.trim() : "";
}

/** `content` when it is a non-empty string, else `text`, else empty. */
export function contentParam(params: JsonObject): string {
  if (typeof params.content === "string" && params.content !== "") return params.content;
  return typeof params.text === "string" ? params.text : "";
}
