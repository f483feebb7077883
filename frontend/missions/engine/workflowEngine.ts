// The workflow engine: runs one mission plan at a time, phase by phase and step by step, owns the
// run's state machine and its pauses for the user, and hands one trace per finished run to its
// listeners. The plan it holds is a template: every attempt runs a copy with placeholders filled
// and dialog bindings applied, and only repairs are written back into it. One step's work is the
// step pipeline's; the answers to a pause are the run controls'.

import { ListenerSet } from "../../common/listenerSet";
import { boundedDelay } from "../../common/timerDelay";
import type { VerificationPolicy } from "../../settings/settingsRecord";
import { INPUT_ACTIONS, canonicalStepAction, normalizeStepAction } from "../../plan/actionVocabulary";
import { stripEngineOnlyParams } from "../../plan/engineOnlyParams";
import type { MissionPhase, MissionStep, MultiWindowMissionPlan, PhaseOutput } from "../../plan/planTypes";
import { formatWaitDuration } from "../../plan/runWaitService";
import type { PauseKind, RunCompleteListener, RunTrace, WorkflowContext, WorkflowEngineState } from "../../plan/run";
import type { RepairHandler, StepVerdict } from "../../plan/verdicts";
import type { EngineStateListener, TemplateAugmenter, WorkflowEngineApi } from "./engineApi";
import {
  engineCollaborators,
  type EngineCollaborators,
  type RunTimeSwaps,
  type WorkflowEngineDeps,
} from "./engineWiring";
import { runForEachPhase } from "./forEachPhase";
import { hostResourceQuestion } from "./hostResourceRequest";
import type { PipelineRun } from "./pipelineRun";
import { RunControl, type ApproveOptions } from "./runControl";
import { RunClosing } from "./runClosing";
import { RunSecrets } from "./runSecrets";
import { RunState } from "./runState";
import { errorText } from "../../common/errorText";
import { StepPipeline } from "./stepPipeline";
import { announcePhaseTarget } from "./targetAnnouncement";
import { runWindowKey } from "./windowIdPreparation";

function timeOfDay(ms: number): string {
  const date = new Date(ms);
  return [date.getHours(), date.getMinutes(), date.getSeconds()].map((n) => String(n).padStart(2, "0")).join(":");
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
  private readonly listeners: ListenerSet<WorkflowEngineState>;
  private readonly runCompleteListeners: ListenerSet<RunTrace>;
  private run = new RunState();
  private generation = 0;
  private runLoopActive = false;
  private chain: Promise<void> = Promise.resolve();
  private goal = "";
  private pacingMs = 0;
  private readonly secrets = new RunSecrets();
  private readonly swaps: RunTimeSwaps = {
    templateAugmenter: null,
    repairHandler: null,
    baselineVerdicts: null,
    policyOverride: null,
  };
  private readonly collaborators: EngineCollaborators;
  private readonly pipeline: StepPipeline;
  private readonly controls: RunControl;
  private readonly closing: RunClosing;

  constructor(deps: WorkflowEngineDeps) {
    this.collaborators = engineCollaborators(deps);
    this.listeners = new ListenerSet((error) => this.reportError("workflowEngine listener failed", error));
    this.runCompleteListeners = new ListenerSet((error) =>
      this.reportError("workflowEngine run-complete listener failed", error),
    );
    const borrowed: PipelineRun = {
      state: () => this.state,
      run: () => this.run,
      goal: () => this.goal,
      update: (patch) => this.update(patch),
      log: this.log,
      isStale: (generation) => generation !== this.generation,
      loopActive: () => this.runLoopActive,
      enterApproval: (kind, extra) => this.enterApproval(kind, extra),
      failRun: (line) => this.closing.failRun(line),
      secrets: this.secrets,
    };
    this.pipeline = new StepPipeline(this.collaborators, borrowed, this.swaps);
    this.closing = new RunClosing(this.collaborators, {
      state: () => this.state,
      run: () => this.run,
      goal: () => this.goal,
      update: (patch) => this.update(patch),
      log: this.log,
      endLoop: () => {
        this.runLoopActive = false;
      },
      publishTrace: (trace) => this.runCompleteListeners.notify(trace),
    });
    this.controls = new RunControl(this.collaborators, {
      state: () => this.state,
      run: () => this.run,
      update: (patch) => this.update(patch),
      log: this.log,
      halt: (how) => {
        if (how === "stop") this.generation += 1;
        this.runLoopActive = false;
      },
      kickLoop: () => void this.kickLoop(),
      closeStopped: (runId) => this.closing.closeStopped(runId),
    });
  }

  // ---- reading

  getState = (): WorkflowEngineState => this.state;

  /** Calls the listener at once with the state. */
  subscribe = (listener: EngineStateListener): (() => void) =>
    this.listeners.subscribeWithCurrent(listener, { ...this.state });

  subscribeRunComplete = (listener: RunCompleteListener): (() => void) => this.runCompleteListeners.subscribe(listener);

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

  // ---- what callers swap while the app runs

  setTemplateAugmenter(augmenter: TemplateAugmenter | null): void {
    this.swaps.templateAugmenter = augmenter;
  }
  setRepairHandler(handler: RepairHandler | null): void {
    this.swaps.repairHandler = handler;
  }
  getRepairHandler(): RepairHandler | null {
    return this.swaps.repairHandler;
  }
  setBaselineVerdicts(verdicts: Record<string, StepVerdict["verdict"]> | null): void {
    this.swaps.baselineVerdicts = verdicts ? { ...verdicts } : null;
  }
  setVerificationPolicyOverride(policy: VerificationPolicy | null): void {
    this.swaps.policyOverride = policy;
  }
  /** Memory only, for one plan at a time; a stop or a plan with another id drops them. */
  setRunSecrets(planId: string, values: Record<string, string>): void {
    this.secrets.set(planId, values);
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
    this.listeners.notify({ ...this.state });
  }

  private log = (message: string): void => {
    this.update({ logs: [...this.state.logs, `[${timeOfDay(this.collaborators.clock.now())}] ${message}`] });
  };

  private reportError(message: string, error: unknown): void {
    this.collaborators.reportError(message, error);
  }

  // ---- lifecycle

  loadPlan(plan: MultiWindowMissionPlan): void {
    this.generation += 1;
    this.runLoopActive = false;
    const copy = structuredClone(plan);
    stripEngineOnlyParams(copy);
    this.secrets.planLoaded(copy.id);
    this.goal = typeof copy.goal === "string" ? copy.goal : "";
    this.run = new RunState();
    const gap = copy.metadata?.interStepDelayMs;
    this.pacingMs = boundedDelay(gap, { fallback: 0 });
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
    this.run.startedAt ??= this.collaborators.clock.now();
    if (!this.state.runId) this.update({ runId: `run_${plan.id}_${this.run.startedAt}` });
    const runId = this.state.runId;
    this.collaborators.router.resetRepairBudget(runId);
    let prepared;
    try {
      prepared = await this.collaborators.preparation.prepareWorkspaces(plan, this.log);
    } catch (error) {
      prepared = { ok: false, environments: [], rebound: 0, error: errorText(error) };
    }
    if (stale()) return;
    if (!prepared.ok) {
      await this.closing.failBeforeStart(
        `Workflow failed before start — ${prepared.error ?? "workspace preparation failed"}`,
      );
      return;
    }
    if (prepared.rebound > 0) this.log(`Bound ${prepared.rebound} workspace step(s) to the workspace's live page.`);
    await this.closing.beginRunContext(plan, runId);
    if (stale()) return;
    try {
      const windows = await this.collaborators.preparation.prepareWindowIds(plan, this.log);
      this.run.windowIds = windows?.ids ?? new Map();
      this.run.stepPrograms = windows?.programs ?? new Map();
    } catch (error) {
      this.log(`Window ids could not be prepared: ${errorText(error)}`);
    }
    if (stale()) return;
    this.controls.clearPause();
    this.update({ status: "running" });
    this.log("Workflow started.");
    await this.kickLoop();
  }

  pause = (): void => this.controls.pause();
  stop = (): void => {
    this.secrets.clear();
    this.controls.stop();
  };
  continueWait = (): boolean => this.controls.continueWait();
  approve = (options: ApproveOptions = {}): void => this.controls.approve(options);
  denyBridge = (): void => this.controls.denyBridge();
  retryFailedStep = (): void => this.controls.retryFailedStep();
  skipFailedStepAndContinue = (): void => this.controls.skipFailedStepAndContinue();
  skipCurrentPhase = (): void => this.controls.skipCurrentPhase();

  private enterApproval(kind: PauseKind, extra: Partial<WorkflowEngineState> = {}): void {
    this.controls.enterApproval(kind, extra);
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

  private nextPhase(): void {
    this.update({ currentPhaseIndex: this.state.currentPhaseIndex + 1, currentStepIndex: 0 });
  }

  /** One loop body; true to run another. */
  private async loopBody(generation: number): Promise<boolean> {
    const plan = this.state.plan!;
    const phase = plan.phases[this.state.currentPhaseIndex];
    if (!phase) {
      await this.closing.completeRun();
      return false;
    }
    // A skipped phase dispatches nothing, its gate included; only its capture runs.
    if (this.run.skipRestOfPhase) return this.finishPhase(generation, phase, `Phase skipped by user: ${phase.label}`);
    const atStart = this.state.currentStepIndex === 0 && this.run.forEachLoop?.phaseId !== phase.id;
    if (atStart && phase.requiresApproval && !this.run.grantedPhases.has(phase.id)) {
      this.enterApproval("phase_gate");
      this.log(`Phase "${phase.label}" requires approval before it runs.`);
      return false;
    }
    if (atStart) {
      const { desktop, environments } = this.collaborators;
      await announcePhaseTarget(plan, phase, {
        desktop,
        environments,
        log: this.log,
        runWindowId: (phaseId, stepId) => this.run.windowIds.get(runWindowKey(phaseId, stepId)),
        stepProgram: (phaseId, stepId) => this.run.stepPrograms.get(runWindowKey(phaseId, stepId)) ?? "",
      });
      if (generation !== this.generation) return false;
    }
    if (phase.forEach) {
      const loop = {
        run: () => this.run,
        log: this.log,
        runStep: (template: MissionStep) => this.pipeline.runStep(generation, phase, template, true),
        isRunning: () => this.isRunning(generation),
        stepIndex: () => this.state.currentStepIndex,
        setStepIndex: (index: number) => this.update({ currentStepIndex: index }),
      };
      if (!(await runForEachPhase(phase, loop))) return false;
      return this.finishPhase(generation, phase, `Phase "${phase.label}" completed.`);
    }
    const template = phase.steps[this.state.currentStepIndex];
    if (!template) return this.finishPhase(generation, phase, `Phase "${phase.label}" completed.`);
    if (this.pausedBeforeStep(phase, template)) return false;
    if (!(await this.pace(generation, phase, template))) return false;
    this.run.stepsRun += 1;
    const ok = await this.pipeline.runStep(generation, phase, template, false);
    if (generation !== this.generation || !ok) return false;
    // A completed step is passed even when Pause came while it ran, so Resume never repeats it.
    this.update({ currentStepIndex: this.state.currentStepIndex + 1 });
    return this.isRunning(generation);
  }

  /** The phase's capture, its closing line, and the move to the next phase. */
  private async finishPhase(generation: number, phase: MissionPhase, line: string): Promise<boolean> {
    if (!(await this.pipeline.completePhase(generation, phase))) return false;
    // A skip pressed in this phase, even during its capture, ends with it.
    this.run.skipRestOfPhase = false;
    this.run.forEachLoop = null;
    this.log(line);
    this.nextPhase();
    return this.isRunning(generation);
  }

  /** The pauses a step asks for before it runs: the user's own credential entry, host access. */
  private pausedBeforeStep(phase: MissionPhase, template: MissionStep): boolean {
    const takeover =
      template.params.credentialTakeover === true || this.secrets.needsTakeover(this.state.plan!.id, template);
    if (takeover && !this.run.announcedTakeovers.has(template.id)) {
      this.run.announcedTakeovers.add(template.id);
      this.enterApproval("credential_takeover");
      this.log(
        `You drive this step (${template.id}): type the credential into the target window yourself, then click Approve to continue. Input capture is suspended and the value is never stored.`,
      );
      return true;
    }
    if (canonicalStepAction(template.action) === "host_bridge" && !this.run.bridgeDecisions.has(template.id))
      return this.askForHostResource(phase, template);
    return false;
  }

  /** The plan's gap between steps; false when the run stopped or paused during it. */
  private async pace(generation: number, phase: MissionPhase, template: MissionStep): Promise<boolean> {
    if (this.pacingMs <= 0 || this.run.stepsRun === 0) return true;
    await this.collaborators.runWaits.hold({
      kind: "pacing",
      label: `Pacing ${formatWaitDuration(this.pacingMs)} between steps`,
      totalMs: this.pacingMs,
      stepId: template.id,
      phaseId: phase.id,
    });
    return generation === this.generation && this.isRunning(generation);
  }

  private isRunning(generation: number): boolean {
    return generation === this.generation && this.runLoopActive && this.state.status === "running";
  }

  private askForHostResource(phase: MissionPhase, template: MissionStep): boolean {
    const question = hostResourceQuestion(
      {
        plan: this.state.plan!,
        runId: this.state.runId,
        environments: this.collaborators.environments,
        hostAccess: this.collaborators.hostAccess,
        now: this.collaborators.clock.now(),
      },
      phase,
      this.pipeline.buildAttemptStep(phase, template, true),
    );
    if (!question) return false;
    this.run.pendingBridgeRequest = question.request;
    this.enterApproval("host_bridge", { pendingBridge: question.pending });
    this.log(question.line);
    return true;
  }
}
