// The workflow engine: runs one mission plan at a time, phase by phase and step by step, owns the
// run's state machine and its pauses for the user, and hands one trace per finished run to its
// listeners. The plan it holds is a template: every attempt runs a copy with placeholders filled
// and dialog bindings applied, and only repairs are written back into it.

import type { Clock } from "../../common/clock";
import type { DialogGuardService } from "../../desktop/dialogGuardService";
import type { OutputCaptureService } from "../../desktop/outputCaptureService";
import type { PostStateCaptureService } from "../../desktop/postStateCaptureService";
import type { AppSettings, VerificationPolicy } from "../../settings/settingsRecord";
import type { DesktopWorldModelService } from "../../worldModel/desktopWorldModelService";
import { INPUT_ACTIONS, canonicalStepAction, normalizeStepAction } from "../../plan/actionVocabulary";
import { stripEngineOnlyParams } from "../../plan/engineOnlyParams";
import type { JsonObject, MissionPhase, MissionStep, MultiWindowMissionPlan, PhaseOutput } from "../../plan/planTypes";
import type { RunWaitService } from "../../plan/runWaitService";
import { formatWaitDuration } from "../../plan/runWaitService";
import type {
  BridgeGrantDuration,
  DialogHandleRequest,
  DialogHandleResult,
  DispatchResult,
  PauseKind,
  RepairAnswer,
  RepairHandler,
  RunCompleteListener,
  StepOutcome,
  StepVerdict,
  WorkflowContext,
  WorkflowEngineState,
} from "../../plan/runTypes";
import { applyRepairDelta, attemptCopy } from "./attemptCopy";
import { attemptStep } from "./attemptStep";
import { traceEntry } from "./traceEntry";
import { captureSummaryLine, countCapture, noteConsumed } from "./captureStats";
import { pendingCommandOf, placeholderKey } from "./commandApproval";
import { IndexOnlyArtifactSink, hostOnlyRouter, noPreparation } from "./defaultCollaborators";
import { runDialogCheck, type DialogCheckReason } from "./dialogInterception";
import type { EngineStateListener, TemplateAugmenter, WorkflowEngineApi } from "./engineApi";
import type { ArtifactSink, PlanPreparation, StepRouter } from "./engineDeps";
import {
  inertDriverRegistry,
  inertEnvironments,
  inertHostAccess,
  inertRunContext,
  type DriverRegistryPort,
  type EnvironmentPort,
  type HostAccessPort,
  type RunContextPort,
} from "./enginePorts";
import { hostResourceQuestion } from "./hostResourceRequest";
import { forEachCap, forEachItems, itemOutput, itemPreview } from "./forEachItems";
import type { HostGateDeps } from "./hostStepGate";
import { capturePhase } from "./phaseCapture";
import { beginRunContext, finishRunContext } from "./runContextSession";
import { RunState } from "./runState";
import { buildRunTrace } from "./runTrace";
import { errorMessage } from "./stepDispatchError";
import type { HostDesktop, NativeDoor, StepContext, StepRunHooks, StoreCaptureOptions } from "./stepContext";
import { announcePhaseTarget } from "./targetAnnouncement";
import { captureGap, fillingCaptures } from "./captureGaps";
import { inertVerification, type EngineVerification, type VerificationHost } from "./verificationPort";

export { DIALOG_INTERVENTIONS_PER_RUN, DIALOG_LLM_CALLS_PER_RUN, MISSION_REPAIRS_PER_RUN } from "./runState";

export const WAIT_FOR_DEFAULT_TIMEOUT_MS = 10000;
export const WAIT_FOR_MAX_TIMEOUT_MS = 30000;
export const WAIT_FOR_DEFAULT_POLL_MS = 500;
export const VERIFY_POLL_CEILING_MS = 1500;
export const VERIFY_POLL_INTERVAL_MS = 200;
export { PHASE_CAPTURE_VERIFIED_CONFIDENCE } from "./phaseCapture";

const DETERMINISTIC_METHODS = new Set(["page_text", "clipboard", "selection_copy"]);
const STEP_PAUSES: ReadonlySet<PauseKind> = new Set(["step_failure", "dialog", "credential_takeover", "shell_command"]);

export type HostDispatcher = (action: string, params: JsonObject) => Promise<DispatchResult>;
export type DialogHandler = (request: DialogHandleRequest) => Promise<DialogHandleResult>;

export interface WorkflowEngineDeps {
  desktop: HostDesktop;
  dialogGuard: Pick<DialogGuardService, "handle">;
  capture: Pick<OutputCaptureService, "capture">;
  postState: Pick<PostStateCaptureService, "snapshotPreStep" | "capture">;
  world: Pick<DesktopWorldModelService, "findLocationByLastNativeWindowId" | "appendTimeline" | "recordActionRetry">;
  runWaits: RunWaitService;
  settings: () => Pick<AppSettings, "automation">;
  native: NativeDoor;
  clock: Clock;
  router?: StepRouter;
  preparation?: PlanPreparation;
  artifacts?: ArtifactSink;
  /** Where a run-loop error that escaped a body goes; the console by default. */
  reportError?: (message: string, error: unknown) => void;
}

function timeOfDay(ms: number): string {
  const date = new Date(ms);
  return [date.getHours(), date.getMinutes(), date.getSeconds()].map((n) => String(n).padStart(2, "0")).join(":");
}

function percent(confidence: number): number {
  return Math.round((Number.isFinite(confidence) ? confidence : 0) * 100);
}

/** The state of an engine with no plan loaded. */
export function initialEngineState(): WorkflowEngineState {
  return {
    status: "idle",
    plan: null,
    currentPhaseIndex: 0,
    currentStepIndex: 0,
    logs: [],
    phaseOutputs: [],
    approvalForFailedStep: false,
    trace: [],
    runId: "",
  };
}

export class WorkflowEngine implements WorkflowEngineApi {
  private state: WorkflowEngineState = initialEngineState();
  private readonly listeners = new Set<EngineStateListener>();
  private readonly runCompleteListeners = new Set<RunCompleteListener>();
  private run = new RunState();
  private generation = 0;
  /** Repairs written into the plan copy so far; a step whose verification repaired it is traced as repaired. */
  private repairsApplied = 0;
  private runLoopActive = false;
  private chain: Promise<void> = Promise.resolve();
  private goal = "";
  private pacingMs = 0;
  private templateAugmenter: TemplateAugmenter | null = null;
  private repairHandler: RepairHandler | null = null;
  private baselineVerdicts: Record<string, StepVerdict["verdict"]> | null = null;
  private policyOverride: VerificationPolicy | null = null;
  private dispatcherForTests: HostDispatcher | null = null;
  private dialogHandlerForTests: DialogHandler | null = null;
  private verification: EngineVerification = inertVerification;
  private environments: EnvironmentPort = inertEnvironments;
  private runContext: RunContextPort = inertRunContext;
  private hostAccess: HostAccessPort = inertHostAccess;
  private drivers: DriverRegistryPort = inertDriverRegistry;
  private router: StepRouter;
  private preparation: PlanPreparation;
  private artifacts: ArtifactSink;

  constructor(private readonly deps: WorkflowEngineDeps) {
    this.router = deps.router ?? hostOnlyRouter;
    this.preparation = deps.preparation ?? noPreparation;
    this.artifacts = deps.artifacts ?? new IndexOnlyArtifactSink();
  }

  // ---- ports

  setVerification(verification: EngineVerification | null): void {
    this.verification = verification ?? inertVerification;
  }
  setEnvironments(environments: EnvironmentPort | null): void {
    this.environments = environments ?? inertEnvironments;
  }
  setRunContext(runContext: RunContextPort | null): void {
    this.runContext = runContext ?? inertRunContext;
  }
  setHostAccess(hostAccess: HostAccessPort | null): void {
    this.hostAccess = hostAccess ?? inertHostAccess;
  }
  setDriverRegistry(drivers: DriverRegistryPort | null): void {
    this.drivers = drivers ?? inertDriverRegistry;
  }
  getDriverRegistry(): DriverRegistryPort {
    return this.drivers;
  }
  setRouter(router: StepRouter | null): void {
    this.router = router ?? hostOnlyRouter;
  }
  setPreparation(preparation: PlanPreparation | null): void {
    this.preparation = preparation ?? noPreparation;
  }
  setArtifactSink(artifacts: ArtifactSink | null): void {
    this.artifacts = artifacts ?? new IndexOnlyArtifactSink();
  }
  setStepDispatcherForTests(dispatcher: HostDispatcher | null): void {
    this.dispatcherForTests = dispatcher;
  }
  setDialogHandlerForTests(handler: DialogHandler | null): void {
    this.dialogHandlerForTests = handler;
  }

  // ---- reading

  getState(): WorkflowEngineState {
    return this.state;
  }

  subscribe(listener: EngineStateListener): () => void {
    this.listeners.add(listener);
    listener({ ...this.state });
    return () => {
      this.listeners.delete(listener);
    };
  }

  subscribeRunComplete(listener: RunCompleteListener): () => void {
    this.runCompleteListeners.add(listener);
    return () => {
      this.runCompleteListeners.delete(listener);
    };
  }

  getCapturedOutput(key: string): PhaseOutput | undefined {
    return this.run.captures.get(key);
  }

  getAllCapturedOutputs(): Record<string, PhaseOutput> {
    return Object.fromEntries(this.run.captures);
  }

  getLoopBindingNames(): string[] {
    const names = (this.state.plan?.phases ?? [])
      .map((phase) => (typeof phase.forEach?.as === "string" ? phase.forEach.as.trim() : ""))
      .filter((name) => name !== "");
    return [...new Set(names)];
  }

  getWorkflowContext(): WorkflowContext {
    return {
      goal: this.goal,
      memoryContext: "",
      phaseOutputs: [...this.state.phaseOutputs],
      currentPhaseIndex: this.state.currentPhaseIndex,
    };
  }

  setTemplateAugmenter(augmenter: TemplateAugmenter | null): void {
    this.templateAugmenter = augmenter;
  }
  setRepairHandler(handler: RepairHandler | null): void {
    this.repairHandler = handler;
  }
  getRepairHandler(): RepairHandler | null {
    return this.repairHandler;
  }
  setBaselineVerdicts(verdicts: Record<string, StepVerdict["verdict"]> | null): void {
    this.baselineVerdicts = verdicts ? { ...verdicts } : null;
  }
  setVerificationPolicyOverride(policy: VerificationPolicy | null): void {
    this.policyOverride = policy;
  }

  stepNeedsRealOsInput(action: string): boolean {
    return INPUT_ACTIONS.has(normalizeStepAction(action));
  }

  /** Settles when the run loop has nothing more queued (tests and callers that must wait for it). */
  settled(): Promise<void> {
    return this.chain;
  }

  // ---- publication

  private update(patch: Partial<WorkflowEngineState>): void {
    this.state = { ...this.state, ...patch };
    for (const key of Object.keys(patch) as (keyof WorkflowEngineState)[])
      if (patch[key] === undefined) delete this.state[key];
    this.publish();
  }

  private publish(): void {
    for (const listener of [...this.listeners]) {
      try {
        listener({ ...this.state });
      } catch (error) {
        this.reportError("workflowEngine listener failed", error);
      }
    }
  }

  private log = (message: string): void => {
    this.update({ logs: [...this.state.logs, `[${timeOfDay(this.deps.clock.now())}] ${message}`] });
  };

  private reportError(message: string, error: unknown): void {
    (this.deps.reportError ?? ((text, detail) => console.error(text, detail)))(message, error);
  }

  // ---- lifecycle

  loadPlan(plan: MultiWindowMissionPlan): void {
    this.generation += 1;
    this.runLoopActive = false;
    const copy = structuredClone(plan);
    stripEngineOnlyParams(copy);
    this.goal = typeof copy.goal === "string" ? copy.goal : "";
    this.run = new RunState();
    const gap = copy.metadata?.interStepDelayMs;
    this.pacingMs = typeof gap === "number" && Number.isFinite(gap) && gap > 0 ? gap : 0;
    this.state = { ...initialEngineState(), plan: copy };
    this.log("New mission plan loaded.");
  }

  async loadPlanAndStart(plan: MultiWindowMissionPlan): Promise<void> {
    this.loadPlan(plan);
    await this.start();
  }

  adoptPlanRevision(plan: MultiWindowMissionPlan): boolean {
    const { status } = this.state;
    if (status === "idle") {
      this.loadPlan(plan);
      return true;
    }
    if (status !== "completed" && status !== "failed") return false;
    const copy = structuredClone(plan);
    stripEngineOnlyParams(copy);
    let phaseIndex = this.state.currentPhaseIndex;
    let stepIndex = this.state.currentStepIndex;
    const last = Math.max(0, copy.phases.length - 1);
    if (phaseIndex > last) {
      phaseIndex = last;
      stepIndex = 0;
    }
    stepIndex = Math.min(stepIndex, copy.phases[phaseIndex]?.steps.length ?? 0);
    this.goal = typeof copy.goal === "string" ? copy.goal : this.goal;
    this.update({ plan: copy, currentPhaseIndex: phaseIndex, currentStepIndex: stepIndex });
    this.log("Plan revised in place — Retry step / Skip step / Run again use the edited plan.");
    return true;
  }

  private resetRunState(): void {
    this.run = new RunState();
    this.update({
      currentPhaseIndex: 0,
      currentStepIndex: 0,
      phaseOutputs: [],
      trace: [],
      runId: "",
      approvalForFailedStep: false,
      pendingBridge: undefined,
      pendingDialog: undefined,
      pauseKind: undefined,
      pendingCommand: undefined,
    });
  }

  async start(): Promise<void> {
    const plan = this.state.plan;
    const { status } = this.state;
    if (!plan || status === "running") return;
    if (status === "idle" || status === "completed" || status === "failed") this.resetRunState();
    const generation = this.generation;
    const stale = () => generation !== this.generation;
    this.run.startedAt ??= this.deps.clock.now();
    if (!this.state.runId) this.update({ runId: `run_${plan.id}_${this.run.startedAt}` });
    const runId = this.state.runId;
    this.router.resetRepairBudget(runId);
    let prepared;
    try {
      prepared = await this.preparation.prepareWorkspaces(plan, this.log);
    } catch (error) {
      prepared = { ok: false, environments: [], rebound: 0, error: errorMessage(error) };
    }
    if (stale()) return;
    if (!prepared.ok) {
      this.runLoopActive = false;
      this.update({ status: "failed" });
      this.log(`Workflow failed before start — ${prepared.error ?? "workspace preparation failed"}`);
      await this.emitRunComplete("failed");
      return;
    }
    if (prepared.rebound > 0) this.log(`Bound ${prepared.rebound} workspace step(s) to the workspace's live page.`);
    await this.beginRunContext(plan, runId);
    if (stale()) return;
    try {
      await this.preparation.prepareWindowIds(plan, this.log);
    } catch (error) {
      this.log(`Window ids could not be prepared: ${errorMessage(error)}`);
    }
    if (stale()) return;
    this.clearPause();
    this.update({ status: "running" });
    this.log("Workflow started.");
    await this.kickLoop();
  }

  pause(): void {
    if (this.state.status !== "running") return;
    this.runLoopActive = false;
    this.update({ status: "paused" });
    this.log("Workflow paused.");
  }

  stop(): void {
    this.deps.runWaits.cancelAll();
    this.generation += 1;
    this.runLoopActive = false;
    const runId = this.state.runId;
    this.run.pendingBridgeRequest = null;
    this.update({ status: "idle", currentPhaseIndex: 0, currentStepIndex: 0 });
    this.clearPause();
    if (runId) {
      this.pruneMissionGrants(runId);
      void this.finishRunContext("stopped");
    }
    this.log("Workflow stopped.");
  }

  continueWait(): boolean {
    const active = this.deps.runWaits.getActive();
    if (!active || !this.deps.runWaits.skip()) return false;
    const step = active.stepId ? ` (${active.stepId})` : "";
    this.log(`Continue now — ended "${active.label}" early${step}.`);
    return true;
  }

  approve(options: { bridgeDuration?: BridgeGrantDuration } = {}): void {
    if (this.state.status !== "approval_needed") return;
    const kind = this.state.pauseKind;
    const plan = this.state.plan;
    if (kind === "host_bridge") {
      const request = this.run.pendingBridgeRequest;
      if (request) {
        const duration = options.bridgeDuration ?? "once";
        const grant = this.hostAccess.createGrant(request, duration, this.deps.clock.now());
        try {
          this.environments.addGrant(request.environmentId, grant);
        } catch (error) {
          this.log(`Bridge grant could not be recorded: ${errorMessage(error)}`);
        }
        this.run.bridgeDecisions.set(request.stepId, { kind: "granted", grant });
        this.log(`Host access allowed (${duration}): ${request.capability} on ${request.resourceId}.`);
      }
      this.run.pendingBridgeRequest = null;
    } else if (kind === "shell_command") {
      const pending = this.state.pendingCommand;
      if (pending) this.run.approvedCommands.set(pending.stepId, pending.command);
      this.log("Approval granted. Running the command once...");
    } else if (kind !== undefined && STEP_PAUSES.has(kind)) {
      this.update({ currentStepIndex: this.state.currentStepIndex + 1 });
      this.log("Approval granted. Skipping the failed step and continuing...");
    } else if (kind === "phase_gate") {
      const phase = plan?.phases[this.state.currentPhaseIndex];
      if (phase) this.run.grantedPhases.add(phase.id);
      this.log("Approval granted. Running the gated phase...");
    } else {
      this.update({ currentPhaseIndex: this.state.currentPhaseIndex + 1, currentStepIndex: 0 });
      this.log("Approval granted. Continuing to next phase...");
    }
    this.resume();
  }

  denyBridge(): void {
    if (this.state.status !== "approval_needed" || this.state.pauseKind !== "host_bridge") return;
    const request = this.run.pendingBridgeRequest;
    if (request) {
      try {
        this.environments.recordReceipt(
          this.hostAccess.createReceipt(request, "", "request", "denied", undefined, this.deps.clock.now()),
        );
      } catch {
        // the refusal stands without its receipt
      }
      this.run.bridgeDecisions.set(request.stepId, { kind: "denied" });
      this.log(`Host access denied: ${request.capability} on ${request.resourceId}. No host data was copied.`);
    }
    this.run.pendingBridgeRequest = null;
    this.resume();
  }

  private canRecoverStep(): boolean {
    const { status } = this.state;
    return status === "failed" || (status === "approval_needed" && this.state.approvalForFailedStep);
  }

  retryFailedStep(): void {
    if (!this.canRecoverStep()) return;
    const step = this.currentTemplateStep();
    if (step) this.run.announcedTakeovers.delete(step.id);
    this.rearmIfFailed();
    this.log("Retrying the failed step...");
    this.resume();
  }

  skipFailedStepAndContinue(): void {
    if (!this.canRecoverStep()) return;
    this.rearmIfFailed();
    this.update({ currentStepIndex: this.state.currentStepIndex + 1 });
    this.log("Skipping the failed step and continuing...");
    this.resume();
  }

  skipCurrentPhase(): void {
    const { status } = this.state;
    if (status === "running") {
      this.run.skipRestOfPhase = true;
      this.deps.runWaits.cancelAll();
      this.log("Skip phase requested — abandoning the current step at its next attempt boundary...");
      return;
    }
    if (status !== "approval_needed" && status !== "paused" && status !== "failed") return;
    if (this.state.pendingBridge) return;
    this.rearmIfFailed();
    this.run.skipRestOfPhase = true;
    this.log("Skipping the rest of the current phase...");
    this.resume();
  }

  private rearmIfFailed(): void {
    if (this.state.status === "failed") this.run.runCompleteEmitted = false;
  }

  private clearPause(): void {
    this.update({
      approvalForFailedStep: false,
      pendingBridge: undefined,
      pendingDialog: undefined,
      pauseKind: undefined,
      pendingCommand: undefined,
    });
  }

  private resume(): void {
    this.clearPause();
    this.update({ status: "running" });
    void this.kickLoop();
  }

  private enterApproval(kind: PauseKind, extra: Partial<WorkflowEngineState> = {}): void {
    this.runLoopActive = false;
    this.update({ status: "approval_needed", pauseKind: kind, approvalForFailedStep: STEP_PAUSES.has(kind), ...extra });
  }

  // ---- the run loop

  private kickLoop(): Promise<void> {
    this.runLoopActive = true;
    const generation = this.generation;
    this.chain = this.chain.then(() => this.loop(generation));
    return this.chain;
  }

  private async loop(generation: number): Promise<void> {
    while (generation === this.generation && this.runLoopActive && this.state.plan) {
      let goOn = false;
      try {
        goOn = await this.loopBody(generation);
      } catch (error) {
        this.reportError("workflowEngine runLoop error", error);
      }
      if (!goOn) return;
    }
  }

  private currentTemplateStep(): MissionStep | undefined {
    return this.state.plan?.phases[this.state.currentPhaseIndex]?.steps[this.state.currentStepIndex];
  }

  private nextPhase(): void {
    this.update({ currentPhaseIndex: this.state.currentPhaseIndex + 1, currentStepIndex: 0 });
  }

  /** One loop body; true to run another. */
  private async loopBody(generation: number): Promise<boolean> {
    const stale = () => generation !== this.generation;
    const plan = this.state.plan!;
    const phase = plan.phases[this.state.currentPhaseIndex];
    if (!phase) {
      await this.completeRun();
      return false;
    }
    const atStart = this.state.currentStepIndex === 0;
    if (atStart && phase.requiresApproval && !this.run.grantedPhases.has(phase.id) && !this.run.skipRestOfPhase) {
      this.enterApproval("phase_gate");
      this.log(`Phase "${phase.label}" requires approval before it runs.`);
      return false;
    }
    if (atStart) {
      await announcePhaseTarget(plan, phase, {
        desktop: this.deps.desktop,
        environments: this.environments,
        log: this.log,
      });
      if (stale()) return false;
    }
    if (phase.forEach) {
      if (!(await this.runForEach(generation, phase))) return false;
      if (!(await this.completePhase(generation, phase))) return false;
      this.log(`Phase "${phase.label}" completed.`);
      this.nextPhase();
      return this.isRunning(generation);
    }
    if (this.run.skipRestOfPhase) {
      this.run.skipRestOfPhase = false;
      if (!(await this.completePhase(generation, phase))) return false;
      this.log(`Phase skipped by user: ${phase.label}`);
      this.nextPhase();
      return this.isRunning(generation);
    }
    const template = phase.steps[this.state.currentStepIndex];
    if (!template) {
      if (!(await this.completePhase(generation, phase))) return false;
      this.log(`Phase "${phase.label}" completed.`);
      this.nextPhase();
      return this.isRunning(generation);
    }
    if (template.params.credentialTakeover === true && !this.run.announcedTakeovers.has(template.id)) {
      this.run.announcedTakeovers.add(template.id);
      this.enterApproval("credential_takeover");
      this.log(
        `You drive this step (${template.id}): type the credential into the target window yourself, then click Approve to continue. Input capture is suspended and the value is never stored.`,
      );
      return false;
    }
    if (canonicalStepAction(template.action) === "host_bridge" && !this.run.bridgeDecisions.has(template.id))
      if (this.askForHostResource(phase, template)) return false;
    if (this.pacingMs > 0 && this.run.stepsRun > 0) {
      await this.deps.runWaits.hold({
        kind: "pacing",
        label: `Pacing ${formatWaitDuration(this.pacingMs)} between steps`,
        totalMs: this.pacingMs,
        stepId: template.id,
        phaseId: phase.id,
      });
      if (stale() || !this.isRunning(generation)) return false;
    }
    this.run.stepsRun += 1;
    const ok = await this.runStepPipeline(generation, phase, template, false);
    if (stale() || !ok) return false;
    // A completed step is passed even when Pause came while it ran, so Resume never repeats it.
    this.update({ currentStepIndex: this.state.currentStepIndex + 1 });
    return this.isRunning(generation);
  }

  private isRunning(generation: number): boolean {
    return generation === this.generation && this.runLoopActive && this.state.status === "running";
  }

  private askForHostResource(phase: MissionPhase, template: MissionStep): boolean {
    const question = hostResourceQuestion(
      {
        plan: this.state.plan!,
        runId: this.state.runId,
        environments: this.environments,
        hostAccess: this.hostAccess,
        now: this.deps.clock.now(),
      },
      phase,
      this.buildAttemptStep(phase, template, true),
    );
    if (!question) return false;
    this.run.pendingBridgeRequest = question.request;
    this.enterApproval("host_bridge", { pendingBridge: question.pending });
    this.log(question.line);
    return true;
  }

  private async runForEach(generation: number, phase: MissionPhase): Promise<boolean> {
    const forEach = phase.forEach!;
    const items = forEachItems(forEach, this.run.captures.get(forEach.itemsFrom));
    if (items.length === 0) {
      this.log(
        `forEach "${phase.label}": 0 items from {{${forEach.itemsFrom}}} — skipping the phase (an empty list is not a failure).`,
      );
      return true;
    }
    const cap = forEachCap(forEach);
    if (items.length > cap)
      this.log(`forEach "${phase.label}": ${items.length} items found, running the first ${cap} (cap).`);
    const chosen = items.slice(0, cap);
    const had = this.run.captures.has(forEach.as);
    const saved = this.run.captures.get(forEach.as);
    this.run.inForEach = true;
    try {
      for (let index = 0; index < chosen.length; index++) {
        const item = chosen[index];
        this.run.captures.set(forEach.as, itemOutput(phase.id, forEach.as, item));
        this.log(`forEach "${phase.label}" [${index + 1}/${chosen.length}] ${forEach.as}="${itemPreview(item.text)}"`);
        for (const template of phase.steps) {
          const ok = await this.runStepPipeline(generation, phase, template, true);
          if (!ok || !this.isRunning(generation)) return false;
        }
        if (this.run.skipRestOfPhase) {
          this.run.skipRestOfPhase = false;
          this.log(`forEach "${phase.label}": skipped by user after item ${index + 1}.`);
          break;
        }
      }
      return true;
    } finally {
      this.run.inForEach = false;
      if (had) this.run.captures.set(forEach.as, saved!);
      else this.run.captures.delete(forEach.as);
    }
  }

  // ---- per-attempt copies

  private contextWorkspaceOf(phase: MissionPhase | undefined, step: MissionStep | undefined): string | undefined {
    const plan = this.state.plan;
    const own = step?.executionTarget ?? phase?.executionTarget;
    if (own?.kind === "environment" && own.environmentId) return own.environmentId;
    const fallback = plan?.defaultExecutionTarget;
    return fallback?.kind === "environment" && fallback.environmentId ? fallback.environmentId : undefined;
  }

  private placeholderSources(phase: MissionPhase, step: MissionStep): Record<string, PhaseOutput> {
    const captures = fillingCaptures(this.run.captures);
    try {
      const workspace = this.contextWorkspaceOf(phase, step);
      const saved = workspace ? this.runContext.asTemplateOutputs(workspace) : {};
      return { ...saved, ...(this.templateAugmenter?.() ?? {}), ...captures };
    } catch {
      return captures;
    }
  }

  /** The step as this attempt runs it: a copy with placeholders filled and dialog bindings applied. */
  private buildAttemptStep(phase: MissionPhase, template: MissionStep, quiet = false): MissionStep {
    const { step, substitution } = attemptCopy(template, {
      sources: () => this.placeholderSources(phase, template),
      dialogWindowId: this.run.dialogBindings.get(template.id),
    });
    if (quiet || !substitution) return step;
    if (substitution.substituted.length > 0) {
      for (const placeholder of substitution.substituted)
        noteConsumed(this.run.captureStats, placeholderKey(placeholder));
      this.log(`Injected captured output(s) into ${template.id}: ${substitution.substituted.join(", ")}`);
    }
    const unresolved = substitution.unresolved.filter((text) => !substitution.withheld.includes(text));
    if (unresolved.length > 0)
      this.log(
        `Warning: ${template.id} references ${unresolved.join(", ")} but no matching phase output was captured yet.`,
      );
    return step;
  }

  private templateOf(phase: MissionPhase, stepId: string): MissionStep | undefined {
    const live = this.state.plan?.phases.find((candidate) => candidate.id === phase.id);
    return live?.steps.find((candidate) => candidate.id === stepId);
  }

  private applyRepair(phase: MissionPhase, step: MissionStep, answer: RepairAnswer): MissionStep {
    const plan = this.state.plan;
    const applied = plan ? applyRepairDelta(plan, phase.id, step.id, answer) : null;
    if (!plan || !applied) return step;
    this.repairsApplied += 1;
    const livePhase = plan.phases.find((candidate) => candidate.id === phase.id)!;
    // The position stays on the repaired step, after the wait now in front of it.
    const current = plan.phases[this.state.currentPhaseIndex];
    const shift =
      applied.insertedAt !== null &&
      current === livePhase &&
      !livePhase.forEach &&
      applied.insertedAt <= this.state.currentStepIndex;
    // A new plan object, so views that compare it see the repair.
    this.update({ plan: { ...plan }, ...(shift ? { currentStepIndex: this.state.currentStepIndex + 1 } : {}) });
    return this.buildAttemptStep(livePhase, applied.template, true);
  }

  // ---- one step

  private stepContext(generation: number, phase: MissionPhase): StepContext {
    const hooks: StepRunHooks = {
      isStale: () => generation !== this.generation,
      shouldAbandon: () => this.run.skipRestOfPhase || !this.runLoopActive,
      recordExecution: (stepId, record) => this.run.executions.set(stepId, { ...record }),
      bridgeDecision: (stepId) => this.run.bridgeDecisions.get(stepId),
      storeCapture: (capturePhase, step, key, output, options) =>
        this.storeCapture(capturePhase, step, key, output, options),
      takeCommandApproval: (stepId, command) => {
        const approved = this.run.approvedCommands.get(stepId);
        if (approved === undefined || approved !== command) return false;
        this.run.approvedCommands.delete(stepId);
        return true;
      },
      verificationHost: () => this.verificationHost(generation),
    };
    return {
      plan: this.state.plan!,
      phase,
      runId: this.state.runId,
      goal: this.goal,
      inForEach: this.run.inForEach,
      log: this.log,
      now: () => this.deps.clock.now(),
      services: {
        router: this.router,
        hostDispatch: (action, params) => this.hostDispatch(action, params),
        runWaits: this.deps.runWaits,
        verification: this.verification,
        environments: this.environments,
        runContext: this.runContext,
        hostAccess: this.hostAccess,
        drivers: this.drivers,
        artifacts: this.artifacts,
        native: this.deps.native,
        desktop: this.deps.desktop,
      },
      hooks,
    };
  }

  private async hostDispatch(action: string, params: JsonObject): Promise<DispatchResult> {
    if (this.dispatcherForTests) return this.dispatcherForTests(action, params);
    const result = await this.deps.desktop.executeAction(action, params);
    return {
      success: result.success,
      timestamp: result.timestamp,
      ...(result.message !== undefined ? { message: result.message } : {}),
      ...(result.failureReason ? { failureReason: result.failureReason } : {}),
    };
  }

  private async dialogCheck(
    generation: number,
    phase: MissionPhase,
    step: MissionStep,
    reason: DialogCheckReason,
    lastMessage?: string,
  ): Promise<"none" | "cleared" | "retargeted" | "pause"> {
    const mode = this.deps.settings().automation?.dialogHandling ?? "auto";
    if (mode === "off" || this.run.dialogInterventionsLeft <= 0) return "none";
    const guard = this.dialogHandlerForTests ? { handle: this.dialogHandlerForTests } : this.deps.dialogGuard;
    const result = await runDialogCheck(
      { guard, desktop: this.deps.desktop, mode, goal: this.goal, log: this.log, budget: this.run.dialogBudget },
      { phase, step, environmentId: this.workspaceOfStep(phase, step), reason, lastMessage },
    );
    if (generation !== this.generation || result.kind === "none") return "none";
    this.run.dialogInterventionsLeft -= 1;
    if (result.record) {
      const records = this.run.dialogRecords.get(step.id) ?? [];
      records.push({ ...result.record });
      this.run.dialogRecords.set(step.id, records);
    }
    if (result.kind === "retargeted") {
      for (const id of result.stepIds) this.run.dialogBindings.set(id, result.windowId);
      return "retargeted";
    }
    if (result.kind === "cleared") return "cleared";
    if (result.kind === "pause") {
      const { pendingDialog } = result;
      this.enterApproval("dialog", { pendingDialog });
      // A note ends its own sentence; the line adds the period.
      const note = pendingDialog.note ? `: ${pendingDialog.note.replace(/\.+$/, "")}` : "";
      this.log(
        `Paused — "${pendingDialog.title}" is in the way of ${step.id}${note}. Deal with the dialog, then Retry step.`,
      );
      return "pause";
    }
    return "none";
  }

  private workspaceOfStep(phase: MissionPhase, step: MissionStep): string | undefined {
    try {
      const target = this.hostAccess.resolveExecutionTarget(step, phase, this.state.plan!);
      return target.kind === "environment" ? target.environmentId : undefined;
    } catch {
      return undefined;
    }
  }

  private pauseForCommand(step: MissionStep): void {
    const pending = this.run.pausedCommand ?? pendingCommandOf(step);
    this.run.pausedCommand = null;
    this.enterApproval("shell_command", { pendingCommand: pending });
    this.log(`Approval needed to run a command (${pending.stepId}): ${pending.command}`);
  }

  /** The step pipeline: true to go on with the next step, false to end the loop body. */
  private async runStepPipeline(
    generation: number,
    phase: MissionPhase,
    template: MissionStep,
    inForEach: boolean,
  ): Promise<boolean> {
    const stale = () => generation !== this.generation;
    const startedAt = this.deps.clock.now();
    this.run.inForEach = inForEach;
    const gap = captureGap(template, this.placeholderSources(phase, template), this.run.captures, this.state.plan!);
    if (gap) {
      this.log(gap);
      const failed: StepOutcome = { success: false, attempts: 0, lastMessage: gap, failureReason: "resolution" };
      this.recordTrace(phase, template, failed, startedAt, false);
      return this.applyFailurePolicy(phase, template, failed);
    }
    let step = this.buildAttemptStep(phase, template);
    if (step.verify && !step.outputCapture) {
      await this.deps.postState.snapshotPreStep().catch(() => undefined);
      if (stale()) return false;
    }
    const pre = await this.dialogCheck(generation, phase, step, "pre_step");
    if (stale() || pre === "pause") return false;
    if (pre === "retargeted") step = this.buildAttemptStep(phase, template, true);
    const context = this.stepContext(generation, phase);
    let outcome = await attemptStep(context, step);
    if (stale()) return false;
    if (outcome.pause === "shell_command") {
      this.pauseForCommand(step);
      return false;
    }
    if (!outcome.success && outcome.failureReason !== "policy") {
      const post = await this.dialogCheck(generation, phase, step, "post_failure", outcome.lastMessage);
      if (stale()) return false;
      if (post === "pause") {
        this.recordTrace(phase, step, outcome, startedAt, false);
        return false;
      }
      if (post === "cleared" || post === "retargeted") {
        step = this.buildAttemptStep(phase, this.templateOf(phase, template.id) ?? template, true);
        const again = await attemptStep(context, step);
        if (stale()) return false;
        if (again.pause === "shell_command") {
          this.pauseForCommand(step);
          return false;
        }
        outcome = { ...again, attempts: outcome.attempts + again.attempts };
      }
    }
    let repaired = false;
    if (!outcome.success && outcome.failureReason !== "policy") {
      const host = this.verificationHost(generation);
      const result = await this.verification.tryRepair(host, phase, step, outcome);
      if (stale()) return false;
      if (result.outcome.pause === "shell_command") {
        this.pauseForCommand(step);
        return false;
      }
      if (this.state.status === "approval_needed") return false;
      if (result.repaired) {
        repaired = true;
        outcome = result.outcome;
        step = this.buildAttemptStep(phase, this.templateOf(phase, template.id) ?? template, true);
      }
    }
    const repairsBefore = this.repairsApplied;
    outcome = await this.afterDispatch(generation, phase, step, outcome);
    if (stale()) return false;
    // A repair made by the step's verification or drift check counts as a repair of the step, and
    // the trace keeps the params the step ran with last.
    if (this.repairsApplied !== repairsBefore) {
      repaired = true;
      step = this.buildAttemptStep(phase, this.templateOf(phase, template.id) ?? template, true);
    }
    if (outcome.pause === "shell_command") {
      this.pauseForCommand(step);
      return false;
    }
    this.recordTrace(phase, step, outcome, startedAt, repaired);
    // Verification may have met a dialog that waits for the user.
    if (this.state.status === "approval_needed") return false;
    if (outcome.success) return true;
    if (this.run.skipRestOfPhase) {
      this.log(`Step abandoned (${step.action}) — skipping the rest of the phase as requested.`);
      return true;
    }
    return this.applyFailurePolicy(phase, step, outcome);
  }

  /** Data gather, probe and drift, postconditions. */
  private async afterDispatch(
    generation: number,
    phase: MissionPhase,
    step: MissionStep,
    outcome: StepOutcome,
  ): Promise<StepOutcome> {
    if (!outcome.success) return outcome;
    const capture = step.outputCapture;
    const host = () => this.verificationHost(generation);
    if (capture) {
      const key = typeof capture.storageKey === "string" ? capture.storageKey.trim() : "";
      if (DETERMINISTIC_METHODS.has(String(capture.method))) {
        if (key) await this.gatherStepOutput(generation, phase, step, key);
        return outcome;
      }
      return this.verification.verifyProbe(host(), phase, step, outcome);
    }
    if (!step.verify) return outcome;
    if (this.workspaceOfStep(phase, step) === undefined)
      return this.verification.verifyPostconditions(host(), phase, step, outcome);
    if (!this.run.stepVerdicts.has(step.id))
      this.run.stepVerdicts.set(step.id, { verdict: "unverifiable", method: "none" });
    return outcome;
  }

  private async gatherStepOutput(
    generation: number,
    phase: MissionPhase,
    step: MissionStep,
    key: string,
  ): Promise<void> {
    const plan = this.state.plan!;
    try {
      const target = this.hostAccess.resolveExecutionTarget(step, phase, plan);
      const windowId = typeof step.params.windowId === "string" ? step.params.windowId : undefined;
      const output = await this.deps.capture.capture(step.outputCapture!, phase.id, {
        priorOutputs: [...this.state.phaseOutputs],
        executionTarget: target,
        ...(windowId ? { windowId } : {}),
        phaseLabel: phase.label,
        goal: this.goal,
      });
      if (generation !== this.generation) return;
      this.storeCapture(phase, step, key, output, { append: true, source: "step_capture" });
      const length = typeof output.rawContent === "string" ? output.rawContent.length : 0;
      this.log(
        `Gathered step output "${key}" via ${output.captureKind} (${length} chars, confidence ${percent(output.confidence)}%)`,
      );
    } catch (error) {
      this.log(`Step data capture failed (${key}): ${errorMessage(error)}`);
    }
  }

  private storeCapture(
    phase: MissionPhase,
    step: MissionStep | undefined,
    key: string,
    output: PhaseOutput,
    options: StoreCaptureOptions,
  ): void {
    if (options.append) this.update({ phaseOutputs: [...this.state.phaseOutputs, output] });
    this.run.captures.set(key, output);
    countCapture(this.run.captureStats, key, output);
    const workspace = options.source ? this.contextWorkspaceOf(phase, step) : undefined;
    const runId = this.state.runId;
    if (!workspace || !runId) return;
    void this.runContext
      .recordCapture(workspace, runId, key, output, {
        planId: this.state.plan?.id ?? "",
        phaseId: phase.id,
        ...(step ? { stepId: step.id } : {}),
        source: options.source,
      })
      .then((entry) => {
        if (entry) this.log(`Saved "${key}" to workspace ${entry.path} (${entry.chars} chars).`);
      })
      .catch(() => undefined);
  }

  private recordTrace(
    phase: MissionPhase,
    step: MissionStep,
    outcome: StepOutcome,
    startedAt: number,
    repaired: boolean,
  ): void {
    const locationId = this.locationIdFor(step);
    const entry = traceEntry(phase, step, outcome, {
      locationId,
      elapsedMs: this.deps.clock.now() - startedAt,
      verdict: this.run.stepVerdicts.get(step.id),
      repaired,
      dialogs: this.run.dialogRecords.get(step.id),
      execution: this.run.executions.get(step.id),
      postState: this.run.postStates.get(step.id),
    });
    this.update({ trace: [...this.state.trace, entry] });
    if (!locationId) return;
    try {
      this.deps.world.recordActionRetry(locationId, step.action, !outcome.success || outcome.attempts > 1);
    } catch {
      // learning is best effort
    }
  }

  private locationIdFor(step: MissionStep): string | undefined {
    const windowId = step.params.windowId;
    if (typeof windowId !== "string" || windowId === "") return undefined;
    try {
      return this.deps.world.findLocationByLastNativeWindowId(windowId)?.id;
    } catch {
      return undefined;
    }
  }

  private async applyFailurePolicy(phase: MissionPhase, step: MissionStep, outcome: StepOutcome): Promise<boolean> {
    const policy = phase.failurePolicy;
    this.log(`Step failed: ${step.action} — policy: ${policy}`);
    if (policy === "skip") return true;
    if (policy === "ask_user") {
      this.enterApproval("step_failure");
      this.log("Paused — confirm how to proceed (failure policy: ask_user).");
      return false;
    }
    if (policy === "abort") await this.failRun("Workflow failed (abort policy).");
    else if (policy === "retry") {
      const denied =
        outcome.failureReason === "policy" && (outcome.lastMessage ?? "").startsWith("environment_bridge_denied");
      await this.failRun(
        denied
          ? "Workflow failed — host access denied (policy failure)."
          : "Workflow failed — step retries exhausted (failure policy: retry).",
      );
    } else await this.failRun(`Workflow failed — unhandled failure policy: ${policy}`);
    return false;
  }

  // ---- phase completion

  private async completePhase(generation: number, phase: MissionPhase): Promise<boolean> {
    const stale = () => generation !== this.generation;
    const key = typeof phase.outputCapture?.storageKey === "string" ? phase.outputCapture.storageKey.trim() : "";
    if (key === "") return !stale();
    const plan = this.state.plan!;
    try {
      const target = this.hostAccess.resolveExecutionTarget(undefined, phase, plan);
      const captured = await capturePhase(
        {
          gate: this.gateDeps(),
          capture: this.deps.capture,
          postState: this.deps.postState,
          desktop: this.deps.desktop,
          goal: this.goal,
          priorOutputs: [...this.state.phaseOutputs],
          executionOf: (stepId) => this.run.executions.get(stepId),
          isStale: stale,
        },
        phase,
        target,
      );
      if (!captured) return false;
      const { output, verdict, origin } = captured;
      this.storeCapture(phase, undefined, key, output, { append: true, source: "phase_capture" });
      this.run.phaseVerdicts.set(phase.id, verdict);
      await this.artifacts.saveArtifactFromPhase(plan.id, phase, output, origin).catch(() => undefined);
      this.log(
        `Captured phase output (${phase.label}) via ${output.captureKind} — confidence ${percent(output.confidence)}%`,
      );
    } catch (error) {
      this.run.phaseVerdicts.set(phase.id, { verdict: "failed", method: "none" });
      this.log(`Output capture failed: ${errorMessage(error)}`);
    }
    return !stale();
  }

  private gateDeps(): HostGateDeps {
    return {
      plan: this.state.plan!,
      runId: this.state.runId,
      environments: this.environments,
      hostAccess: this.hostAccess,
      log: this.log,
    };
  }

  // ---- the end of a run

  private async completeRun(): Promise<void> {
    this.runLoopActive = false;
    this.update({ status: "completed" });
    this.log("Workflow completed successfully.");
    await this.closeRun("completed");
  }

  private async failRun(line: string): Promise<void> {
    this.runLoopActive = false;
    this.update({ status: "failed" });
    this.log(line);
    await this.closeRun("failed");
  }

  private async closeRun(outcome: "completed" | "failed"): Promise<void> {
    const summary = captureSummaryLine(this.run.captureStats);
    if (summary) this.log(summary);
    try {
      this.deps.world.appendTimeline({
        ts: this.deps.clock.now(),
        type: "run",
        locationId: "",
        outcome,
        note: this.state.plan?.id ?? "",
      });
    } catch {
      // the timeline is best effort
    }
    await this.emitRunComplete(outcome);
  }

  private pruneMissionGrants(runId: string): void {
    try {
      this.environments.pruneMissionGrants(runId);
    } catch {
      // grants of a finished run expire with it anyway
    }
  }

  private async emitRunComplete(outcome: "completed" | "failed"): Promise<void> {
    const runId = this.state.runId;
    if (runId) {
      this.pruneMissionGrants(runId);
      await this.finishRunContext(outcome);
    }
    if (this.run.runCompleteEmitted) return;
    this.run.runCompleteEmitted = true;
    const trace = buildRunTrace({
      plan: this.state.plan,
      runId,
      startedAt: this.run.startedAt,
      now: this.deps.clock.now(),
      outcome,
      steps: this.state.trace,
      stepVerdicts: this.run.stepVerdicts,
      phaseVerdicts: this.run.phaseVerdicts,
      captureStats: this.run.captureStats,
    });
    for (const listener of [...this.runCompleteListeners]) {
      try {
        listener(trace);
      } catch (error) {
        this.reportError("workflowEngine run-complete listener failed", error);
      }
    }
  }

  private async beginRunContext(plan: MultiWindowMissionPlan, runId: string): Promise<void> {
    if (this.run.contextWorkspace) return;
    this.run.contextWorkspace = await beginRunContext(this.runContext, plan, { runId, goal: this.goal }, this.log);
  }

  private async finishRunContext(outcome: string): Promise<void> {
    const workspace = this.run.contextWorkspace;
    if (!workspace) return;
    this.run.contextWorkspace = null;
    await finishRunContext(this.runContext, workspace, this.state.runId, outcome, this.log);
  }

  // ---- what verification borrows

  private verificationHost(generation: number): VerificationHost {
    const plan = this.state.plan!;
    const skillId = plan.metadata?.skillId;
    return {
      goal: this.goal,
      plan,
      runId: this.state.runId || `run_${plan.id || "adhoc"}_${this.run.startedAt ?? this.deps.clock.now()}`,
      planOrSkillId: typeof skillId === "string" && skillId !== "" ? skillId : plan.id,
      runWaits: this.deps.runWaits,
      now: () => this.deps.clock.now(),
      log: this.log,
      isStale: () => generation !== this.generation,
      trace: () => structuredClone(this.state.trace),
      setStepVerdict: (stepId, verdict) => this.run.stepVerdicts.set(stepId, { ...verdict }),
      baselineVerdict: (stepId) => this.baselineVerdicts?.[stepId],
      policyOverride: () => this.policyOverride,
      customRepairHandler: () => this.repairHandler,
      spendMissionRepair: () => {
        if (this.run.missionRepairsLeft <= 0) return null;
        this.run.missionRepairsLeft -= 1;
        return this.run.missionRepairsLeft;
      },
      locationIdFor: (step) => this.locationIdFor(step),
      executionRecord: (stepId) => this.run.executions.get(stepId),
      notePostState: (stepId, postState) => this.run.postStates.set(stepId, postState),
      applyRepair: (repairPhase, step, answer) => this.applyRepair(repairPhase, step, answer),
      redispatch: async (repairPhase, step) => {
        const outcome = await attemptStep(this.stepContext(generation, repairPhase), step);
        if (outcome.pause === "shell_command") this.run.pausedCommand = pendingCommandOf(step);
        return outcome;
      },
      dialogCheck: async (checkPhase, step, lastMessage) => {
        const result = await this.dialogCheck(generation, checkPhase, step, "drift", lastMessage);
        return result === "retargeted" ? "cleared" : result;
      },
    };
  }
}
