// One step of the run, from its attempt copy to its trace entry: the dialog checks around the
// dispatch, one self-repair, the data gathered after it, verification, the stored captures and the
// failure policy. The engine owns the run's state; the pipeline reads and publishes it through the
// engine's update.

import { environmentErrorCode } from "../../workspaces/environmentErrors";
import { isPlainObject, type MissionPhase, type MissionStep, type PhaseOutput } from "../../plan/planTypes";
import { isWindowUnavailable, notItsProgram, programName } from "../../desktop/windowProgram";
import type { RepairAnswer } from "../../plan/verdicts";
import type { StepOutcome } from "../../plan/run";
import { applyRepairDelta, attemptCopy } from "./attemptCopy";
import { attemptStep } from "./attemptStep";
import { captureGap, fillingCaptures } from "./captureGaps";
import { countCapture, noteConsumed } from "./captureStats";
import { pendingCommandOf, placeholderKey } from "./commandApproval";
import { runDialogCheck, type DialogCheckReason } from "./dialogInterception";
import type { EngineCollaborators, RunTimeSwaps } from "./engineWiring";
import { capturePhase } from "./phaseCapture";
import type { PipelineRun } from "./pipelineRun";
import { errorText } from "../../common/errorText";
import type { StepContext, StoreCaptureOptions } from "./stepContext";
import { traceEntry } from "./traceEntry";
import { verificationContext } from "./verificationContext";
import { runWindowKey } from "./windowIdPreparation";
import type { VerificationHost } from "./verificationPort";

const DETERMINISTIC_METHODS = new Set(["page_text", "clipboard", "selection_copy"]);

type DialogAnswer = "none" | "cleared" | "retargeted" | "pause";

/** A step as it stands after an attempt: the copy that ran, its outcome, and whether a repair ran. */
interface Attempted {
  step: MissionStep;
  outcome: StepOutcome;
  repaired: boolean;
}

function percent(confidence: number): number {
  return Math.round((Number.isFinite(confidence) ? confidence : 0) * 100);
}

export class StepPipeline {
  /** Repairs written into the plan copy so far; a step whose verification repaired it is traced as repaired. */
  private repairsApplied = 0;

  constructor(
    private readonly collaborators: EngineCollaborators,
    private readonly run: PipelineRun,
    private readonly swaps: RunTimeSwaps,
  ) {}

  /** True to go on with the next step, false to end the loop body. */
  async runStep(generation: number, phase: MissionPhase, template: MissionStep, inForEach: boolean): Promise<boolean> {
    const stale = () => this.run.isStale(generation);
    const startedAt = this.collaborators.clock.now();
    this.run.run().inForEach = inForEach;
    const run = this.run.run();
    const gap = captureGap(template, this.placeholderSources(phase, template), run.captures, this.run.state().plan!);
    if (gap) {
      this.run.log(gap);
      const failed: StepOutcome = { success: false, attempts: 0, lastMessage: gap, failureReason: "resolution" };
      this.recordTrace(phase, template, failed, startedAt, false);
      return this.applyFailurePolicy(phase, template, failed);
    }
    let step = this.buildAttemptStep(phase, template);
    if (step.verify && !step.outputCapture) {
      await this.collaborators.postState.snapshotPreStep().catch(() => undefined);
      if (stale()) return false;
    }
    const pre = await this.dialogCheck(generation, phase, step, "pre_step");
    if (stale() || pre === "pause") return false;
    if (pre === "retargeted") step = this.buildAttemptStep(phase, template, true);
    const attempted = await this.attempt(generation, phase, template, step, startedAt);
    const repaired = attempted && (await this.repair(generation, phase, template, attempted));
    return repaired ? this.finish(generation, phase, template, repaired, startedAt) : false;
  }

  /** The step as this attempt runs it: a copy with placeholders filled and dialog bindings applied. */
  buildAttemptStep(phase: MissionPhase, template: MissionStep, quiet = false): MissionStep {
    const run = this.run.run();
    const key = runWindowKey(phase.id, template.id);
    const { step, substitution } = attemptCopy(template, {
      sources: () => this.placeholderSources(phase, template),
      dialogWindowId: run.dialogBindings.get(template.id),
      ...(run.windowIds.has(key) ? { runWindowId: run.windowIds.get(key) } : {}),
    });
    if (quiet || !substitution) return step;
    if (substitution.substituted.length > 0) {
      for (const placeholder of substitution.substituted) noteConsumed(run.captureStats, placeholderKey(placeholder));
      this.run.log(`Injected captured output(s) into ${template.id}: ${substitution.substituted.join(", ")}`);
    }
    const unresolved = substitution.unresolved.filter((text) => !substitution.withheld.includes(text));
    if (unresolved.length > 0)
      this.run.log(
        `Warning: ${template.id} references ${unresolved.join(", ")} but no matching phase output was captured yet.`,
      );
    return step;
  }

  /** The phase's own output capture, stored and saved as an artifact; false when the run went stale. */
  async completePhase(generation: number, phase: MissionPhase): Promise<boolean> {
    const stale = () => this.run.isStale(generation);
    const key = typeof phase.outputCapture?.storageKey === "string" ? phase.outputCapture.storageKey.trim() : "";
    if (key === "") return !stale();
    const { capture, postState, desktop, hostAccess, environments, artifacts } = this.collaborators;
    const state = this.run.state();
    const plan = state.plan!;
    try {
      const target = hostAccess.resolveExecutionTarget(undefined, phase, plan);
      const gate = { plan, runId: state.runId, environments, hostAccess, log: this.run.log };
      const captured = await capturePhase(
        {
          gate,
          capture,
          postState,
          desktop,
          goal: this.run.goal(),
          priorOutputs: [...state.phaseOutputs],
          executionOf: (stepId) => this.run.run().executions.get(stepId),
          isStale: stale,
          runWindowId: (phaseId, stepId) => this.run.run().windowIds.get(runWindowKey(phaseId, stepId)),
          actor: this.actorAround(plan.id, phase.steps[phase.steps.length - 1], "capture", phase),
        },
        phase,
        target,
      );
      if (!captured) return false;
      const { output, verdict, origin } = captured;
      this.storeCapture(phase, undefined, key, output, { append: true, source: "phase_capture" });
      this.run.run().phaseVerdicts.set(phase.id, verdict);
      await artifacts.saveArtifactFromPhase(plan.id, phase, output, origin).catch(() => undefined);
      this.run.log(
        `Captured phase output (${phase.label}) via ${output.captureKind} — confidence ${percent(output.confidence)}%`,
      );
    } catch (error) {
      this.run.run().phaseVerdicts.set(phase.id, { verdict: "failed", method: "none" });
      this.run.log(`Output capture failed: ${errorText(error)}`);
    }
    return !stale();
  }

  // ---- the stages of one step

  /** The first attempt, and one more after a dialog the guard dealt with; null ends the loop body. */
  private async attempt(
    generation: number,
    phase: MissionPhase,
    template: MissionStep,
    first: MissionStep,
    startedAt: number,
  ): Promise<Attempted | null> {
    const stale = () => this.run.isStale(generation);
    const context = this.stepContext(generation, phase);
    let step = first;
    let outcome = await attemptStep(context, step);
    if (stale()) return null;
    if (outcome.pause === "shell_command") return this.pauseForCommand(step);
    if (!outcome.success && outcome.failureReason !== "policy") {
      const post = await this.dialogCheck(generation, phase, step, "post_failure", outcome.lastMessage);
      if (stale()) return null;
      if (post === "pause") {
        this.recordTrace(phase, step, outcome, startedAt, false);
        return null;
      }
      if (post === "cleared" || post === "retargeted") {
        step = this.rebuilt(phase, template);
        const again = await attemptStep(context, step);
        if (stale()) return null;
        if (again.pause === "shell_command") return this.pauseForCommand(step);
        outcome = { ...again, attempts: outcome.attempts + again.attempts };
      }
    }
    return { step, outcome, repaired: false };
  }

  /** One self-repair of a failed step; null ends the loop body. */
  private async repair(
    generation: number,
    phase: MissionPhase,
    template: MissionStep,
    attempted: Attempted,
  ): Promise<Attempted | null> {
    const { step, outcome } = attempted;
    if (outcome.success || outcome.failureReason === "policy") return attempted;
    // No tracked window of the step's program: the step is sound, the desktop is not ready for it.
    if (isWindowUnavailable(outcome.lastMessage)) return attempted;
    const result = await this.collaborators.verification.tryRepair(this.lend(generation), phase, step, outcome);
    if (this.run.isStale(generation)) return null;
    if (result.outcome.pause === "shell_command") return this.pauseForCommand(step);
    if (this.run.state().status === "approval_needed") return null;
    if (!result.repaired) return attempted;
    return { step: this.rebuilt(phase, template), outcome: result.outcome, repaired: true };
  }

  /** Gathering and verification after the dispatch, the trace entry and the failure policy. */
  private async finish(
    generation: number,
    phase: MissionPhase,
    template: MissionStep,
    attempted: Attempted,
    startedAt: number,
  ): Promise<boolean> {
    let { step, repaired } = attempted;
    const repairsBefore = this.repairsApplied;
    const outcome = await this.afterDispatch(generation, phase, step, attempted.outcome);
    if (this.run.isStale(generation)) return false;
    // A repair made by the step's verification or drift check counts as a repair of the step, and
    // the trace keeps the params the step ran with last.
    if (this.repairsApplied !== repairsBefore) {
      repaired = true;
      step = this.rebuilt(phase, template);
    }
    if (outcome.pause === "shell_command") {
      this.pauseForCommand(step);
      return false;
    }
    this.recordTrace(phase, step, outcome, startedAt, repaired);
    // Verification may have met a dialog that waits for the user.
    if (this.run.state().status === "approval_needed") return false;
    if (outcome.success) return true;
    if (this.run.run().skipRestOfPhase) {
      this.run.log(`Step abandoned (${step.action}) — skipping the rest of the phase as requested.`);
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
    const { verification } = this.collaborators;
    const capture = step.outputCapture;
    if (capture) {
      const key = typeof capture.storageKey === "string" ? capture.storageKey.trim() : "";
      if (DETERMINISTIC_METHODS.has(String(capture.method))) {
        if (key) await this.gatherStepOutput(generation, phase, step, key);
        return outcome;
      }
      return verification.verifyProbe(this.lend(generation), phase, step, outcome);
    }
    if (!step.verify) return outcome;
    if (this.workspaceOfStep(phase, step) === undefined)
      return verification.verifyPostconditions(this.lend(generation), phase, step, outcome);
    const { stepVerdicts } = this.run.run();
    if (!stepVerdicts.has(step.id)) stepVerdicts.set(step.id, { verdict: "unverifiable", method: "none" });
    return outcome;
  }

  private async applyFailurePolicy(phase: MissionPhase, step: MissionStep, outcome: StepOutcome): Promise<boolean> {
    const policy = phase.failurePolicy;
    this.run.log(`Step failed: ${step.action} — policy: ${policy}`);
    if (policy === "skip") return true;
    if (policy === "ask_user") {
      this.run.enterApproval("step_failure");
      this.run.log("Paused — confirm how to proceed (failure policy: ask_user).");
      return false;
    }
    if (policy === "abort") await this.run.failRun("Workflow failed (abort policy).");
    else if (policy === "retry") {
      const denied =
        outcome.failureReason === "policy" &&
        environmentErrorCode(outcome.lastMessage ?? "") === "environment_bridge_denied";
      await this.run.failRun(
        denied
          ? "Workflow failed — host access denied (policy failure)."
          : "Workflow failed — step retries exhausted (failure policy: retry).",
      );
    } else await this.run.failRun(`Workflow failed — unhandled failure policy: ${policy}`);
    return false;
  }

  /** Pauses for the user's approval of a command; null so a stage can end the loop body with it. */
  private pauseForCommand(step: MissionStep): null {
    const run = this.run.run();
    const pending = run.pausedCommand ?? pendingCommandOf(step);
    run.pausedCommand = null;
    this.run.enterApproval("shell_command", { pendingCommand: pending });
    this.run.log(`Approval needed to run a command (${pending.stepId}): ${pending.command}`);
    return null;
  }

  // ---- what a step borrows

  private stepContext(generation: number, phase: MissionPhase): StepContext {
    const state = this.run.state();
    const run = this.run.run();
    const { hostDispatch, stepActor, runWaits, verification, environments, runContext, hostAccess } =
      this.collaborators;
    const { router, drivers, artifacts, native, desktop } = this.collaborators;
    return {
      plan: state.plan!,
      phase,
      runId: state.runId,
      goal: this.run.goal(),
      inForEach: run.inForEach,
      log: this.run.log,
      now: () => this.collaborators.clock.now(),
      services: {
        router,
        hostDispatch,
        stepActor,
        runWaits,
        verification,
        environments,
        runContext,
        hostAccess,
        drivers,
        artifacts,
        native,
        desktop,
        secrets: this.run.secrets,
      },
      hooks: {
        isStale: () => this.run.isStale(generation),
        shouldAbandon: () => this.run.run().skipRestOfPhase || !this.run.loopActive(),
        recordExecution: (stepId, record) => this.run.run().executions.set(stepId, { ...record }),
        stepProgram: (stepId) => this.run.run().stepPrograms.get(runWindowKey(phase.id, stepId)) ?? "",
        bridgeDecision: (stepId) => this.run.run().bridgeDecisions.get(stepId),
        storeCapture: (capturePhase, step, key, output, options) =>
          this.storeCapture(capturePhase, step, key, output, options),
        takeCommandApproval: (stepId, command) => {
          const { approvedCommands } = this.run.run();
          const approved = approvedCommands.get(stepId);
          if (approved === undefined || approved !== command) return false;
          approvedCommands.delete(stepId);
          return true;
        },
        verificationHost: () => this.lend(generation),
      },
    };
  }

  private lend(generation: number): VerificationHost {
    return verificationContext(
      {
        run: this.run,
        collaborators: this.collaborators,
        swaps: this.swaps,
        applyRepair: (phase, step, answer) => this.applyRepair(phase, step, answer),
        repairRefusal: (phase, step, answer) => this.repairRefusal(phase, step, answer),
        redispatch: async (phase, step) => {
          const outcome = await attemptStep(this.stepContext(generation, phase), step);
          if (outcome.pause === "shell_command") this.run.run().pausedCommand = pendingCommandOf(step);
          return outcome;
        },
        dialogCheck: async (phase, step, lastMessage) => {
          const result = await this.dialogCheck(generation, phase, step, "drift", lastMessage);
          return result === "retargeted" ? "cleared" : result;
        },
        locationIdFor: (step) => this.locationIdFor(step),
      },
      generation,
    );
  }

  private async dialogCheck(
    generation: number,
    phase: MissionPhase,
    step: MissionStep,
    reason: DialogCheckReason,
    lastMessage?: string,
  ): Promise<DialogAnswer> {
    const { dialogGuard: guard, desktop, settings } = this.collaborators;
    const mode = settings().automation?.dialogHandling ?? "auto";
    const run = this.run.run();
    if (mode === "off" || run.dialogInterventionsLeft <= 0) return "none";
    const result = await runDialogCheck(
      {
        guard,
        desktop,
        mode,
        goal: this.run.goal(),
        log: this.run.log,
        budget: run.dialogBudget,
        actor: this.actorAround(this.run.state().plan?.id ?? "", step, "dialog", phase),
      },
      { phase, step, environmentId: this.workspaceOfStep(phase, step), reason, lastMessage },
    );
    if (this.run.isStale(generation) || result.kind === "none") return "none";
    run.dialogInterventionsLeft -= 1;
    if (result.record) {
      const records = run.dialogRecords.get(step.id) ?? [];
      records.push({ ...result.record });
      run.dialogRecords.set(step.id, records);
    }
    if (result.kind === "retargeted") {
      for (const id of result.stepIds) run.dialogBindings.set(id, result.windowId);
      return "retargeted";
    }
    if (result.kind === "cleared") return "cleared";
    if (result.kind === "pause") {
      const { pendingDialog } = result;
      this.run.enterApproval("dialog", { pendingDialog });
      // A note ends its own sentence; the line adds the period.
      const note = pendingDialog.note ? `: ${pendingDialog.note.replace(/\.+$/, "")}` : "";
      this.run.log(
        `Paused — "${pendingDialog.title}" is in the way of ${step.id}${note}. Deal with the dialog, then Retry step.`,
      );
      return "pause";
    }
    return "none";
  }

  // ---- per-attempt copies and repairs

  /** Who the run's inputs around a step are for (its dialog handling, its capture): whoever started the run. */
  private actorAround(
    planId: string,
    step: MissionStep | undefined,
    around: "dialog" | "capture",
    phase: MissionPhase,
  ) {
    const subject: MissionStep = step ?? { id: phase.id, action: "capture", params: {} };
    return this.collaborators.stepActor({ planId, step: subject, around });
  }

  private contextWorkspaceOf(phase: MissionPhase | undefined, step: MissionStep | undefined): string | undefined {
    const plan = this.run.state().plan;
    const own = step?.executionTarget ?? phase?.executionTarget;
    if (own?.kind === "environment" && own.environmentId) return own.environmentId;
    const fallback = plan?.defaultExecutionTarget;
    return fallback?.kind === "environment" && fallback.environmentId ? fallback.environmentId : undefined;
  }

  private placeholderSources(phase: MissionPhase, step: MissionStep): Record<string, PhaseOutput> {
    const captures = fillingCaptures(this.run.run().captures);
    try {
      const workspace = this.contextWorkspaceOf(phase, step);
      const saved = workspace ? this.collaborators.runContext.asTemplateOutputs(workspace) : {};
      return { ...saved, ...(this.swaps.templateAugmenter?.() ?? {}), ...captures };
    } catch {
      return captures;
    }
  }

  /** The attempt copy of the step as the live plan holds it now (a repair may have changed it). */
  private rebuilt(phase: MissionPhase, template: MissionStep): MissionStep {
    const live = this.run.state().plan?.phases.find((candidate) => candidate.id === phase.id);
    const current = live?.steps.find((candidate) => candidate.id === template.id);
    return this.buildAttemptStep(phase, current ?? template, true);
  }

  /** A repair that names a window not known to be of the step's program is not a repair of this step. */
  private repairRefusal(phase: MissionPhase, step: MissionStep, answer: RepairAnswer): string | undefined {
    const program = this.run.run().stepPrograms.get(runWindowKey(phase.id, step.id)) ?? "";
    const windowId = isPlainObject(answer.repairedParams) ? answer.repairedParams.windowId : undefined;
    if (program === "" || windowId === undefined) return undefined;
    const id = typeof windowId === "string" ? windowId : "";
    const found = id === "" ? program : this.programOfWindow(id);
    return found === program ? undefined : notItsProgram(id || String(windowId), program, found);
  }

  /** The program of a window as the desktop knows it now: its session, else the open windows. */
  private programOfWindow(id: string): string {
    const { desktop } = this.collaborators;
    const session = desktop.getHostSessionsSync().find((candidate) => candidate.target_window_id === id);
    if (session) return programName(session.target_process);
    return programName(desktop.getNativeWindowsSnapshot().find((window) => window.id === id)?.process_name);
  }

  private applyRepair(phase: MissionPhase, step: MissionStep, answer: RepairAnswer): MissionStep {
    const plan = this.run.state().plan;
    const keepPlaceholders = this.run.run().inForEach || phase.forEach !== undefined;
    const delta = plan ? applyRepairDelta(plan, phase.id, step.id, answer, { keepPlaceholders }) : null;
    if (!plan || !delta) return step;
    this.repairsApplied += 1;
    const livePhase = plan.phases.find((candidate) => candidate.id === phase.id)!;
    // A new plan object, so views that compare it see the repair.
    if (delta.written) this.run.update({ plan: { ...plan } });
    const rebuilt = this.buildAttemptStep(livePhase, delta.template, true);
    if (delta.attemptAction !== undefined) rebuilt.action = delta.attemptAction;
    rebuilt.params = { ...rebuilt.params, ...delta.attemptOnly };
    return rebuilt;
  }

  // ---- captures and the trace

  private async gatherStepOutput(
    generation: number,
    phase: MissionPhase,
    step: MissionStep,
    key: string,
  ): Promise<void> {
    const state = this.run.state();
    try {
      const target = this.collaborators.hostAccess.resolveExecutionTarget(step, phase, state.plan!);
      const windowId = typeof step.params.windowId === "string" ? step.params.windowId : undefined;
      const output = await this.collaborators.capture.capture(
        step.outputCapture!,
        phase.id,
        {
          priorOutputs: [...state.phaseOutputs],
          executionTarget: target,
          ...(windowId ? { windowId } : {}),
          phaseLabel: phase.label,
          goal: this.run.goal(),
        },
        this.actorAround(state.plan?.id ?? "", step, "capture", phase),
      );
      if (this.run.isStale(generation)) return;
      this.storeCapture(phase, step, key, output, { append: true, source: "step_capture" });
      const length = typeof output.rawContent === "string" ? output.rawContent.length : 0;
      this.run.log(
        `Gathered step output "${key}" via ${output.captureKind} (${length} chars, confidence ${percent(output.confidence)}%)`,
      );
    } catch (error) {
      this.run.log(`Step data capture failed (${key}): ${errorText(error)}`);
    }
  }

  private storeCapture(
    phase: MissionPhase,
    step: MissionStep | undefined,
    key: string,
    output: PhaseOutput,
    options: StoreCaptureOptions,
  ): void {
    if (options.append) this.run.update({ phaseOutputs: [...this.run.state().phaseOutputs, output] });
    const run = this.run.run();
    run.captures.set(key, output);
    countCapture(run.captureStats, key, output);
    const workspace = options.source ? this.contextWorkspaceOf(phase, step) : undefined;
    const state = this.run.state();
    if (!workspace || !state.runId) return;
    void this.collaborators.runContext
      .recordCapture(workspace, state.runId, key, output, {
        planId: state.plan?.id ?? "",
        phaseId: phase.id,
        ...(step ? { stepId: step.id } : {}),
        source: options.source,
      })
      .then((entry) => {
        if (entry) this.run.log(`Saved "${key}" to workspace ${entry.path} (${entry.chars} chars).`);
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
    const run = this.run.run();
    const locationId = this.locationIdFor(step);
    const entry = traceEntry(phase, step, outcome, {
      locationId,
      elapsedMs: this.collaborators.clock.now() - startedAt,
      verdict: run.stepVerdicts.get(step.id),
      repaired,
      dialogs: run.dialogRecords.get(step.id),
      execution: run.executions.get(step.id),
      postState: run.postStates.get(step.id),
    });
    this.run.update({ trace: [...this.run.state().trace, entry] });
    if (!locationId) return;
    try {
      this.collaborators.world.recordActionRetry(locationId, step.action, !outcome.success || outcome.attempts > 1);
    } catch {
      // learning is best effort
    }
  }

  private locationIdFor(step: MissionStep): string | undefined {
    const windowId = step.params.windowId;
    if (typeof windowId !== "string" || windowId === "") return undefined;
    try {
      return this.collaborators.world.findLocationByLastNativeWindowId(windowId)?.id;
    } catch {
      return undefined;
    }
  }

  private workspaceOfStep(phase: MissionPhase, step: MissionStep): string | undefined {
    try {
      const target = this.collaborators.hostAccess.resolveExecutionTarget(step, phase, this.run.state().plan!);
      return target.kind === "environment" ? target.environmentId : undefined;
    } catch {
      return undefined;
    }
  }
}
