// The engine's verification: postconditions polled within tight limits after a step, the host's
// wait_for steps, element probes compared with a verified baseline (drift), and one self-repair
// per failure. Nothing here throws into the engine: a missing post-state makes a result skipped
// or unverifiable, and failures of the log or the capture service are swallowed.

import { type TimerApi, sleepOn } from "../../../common/clock";
import { errorText } from "../../../common/errorText";
import type { VerificationSettings } from "../../../settings/settingsRecord";
import { effectiveExecutionTarget } from "../../../plan/executionTarget";
import { stepParamIssue } from "../../../plan/paramValidation";
import { withoutEngineOnlyParams } from "../../../plan/engineOnlyParams";
import {
  type JsonObject,
  type MissionPhase,
  type MissionStep,
  type OutputCapture,
  type Postcondition,
  isFiniteNumber,
  isPlainObject,
  isText,
} from "../../../plan/planTypes";
import type { CaptureContext, StepOutcome } from "../../../plan/run";
import type {
  EvaluationResult,
  RepairAnswer,
  RepairHandler,
  RepairRequest,
  StepVerdict,
  VerdictLogEntry,
  VerificationDelta,
} from "../../../plan/verdicts";
import type { PostState } from "../../../plan/postState";
import { formatWaitDuration } from "../../../plan/runWaitService";
import type { EngineVerification, RepairResult, VerificationHost } from "../verificationPort";
import { evaluatePostconditions, shouldEnforce } from "./postconditions";

export const VERIFY_POLL_CEILING_MS = 1500;
export const VERIFY_POLL_INTERVAL_MS = 200;
export const WAIT_FOR_DEFAULT_TIMEOUT_MS = 10000;
export const WAIT_FOR_MAX_TIMEOUT_MS = 30000;
export const WAIT_FOR_DEFAULT_POLL_MS = 500;
export const REPAIR_WAIT_MAX_MS = 15000;
export const WAIT_FOR_NO_POSTCONDITION = "wait_for step has no postcondition";

export interface VerificationDeps {
  /** The post-action state of a "native_<handle>" window; null for any other id or outside the shell. */
  capturePostState(windowId: string): Promise<PostState | null>;
  settings(): VerificationSettings;
  appendVerdict(entry: VerdictLogEntry): void;
  /** The capture service's probe of a step through its capture. */
  verifyCapture(capture: OutputCapture, context: CaptureContext): Promise<StepVerdict>;
  /** Used while the run's built-in repair budget lasts, when no custom handler is installed. */
  builtInRepair: RepairHandler;
  timers: TimerApi;
}

interface RepairAttempt extends RepairResult {
  /** The step as attempted after the repair. */
  step: MissionStep;
}

const positive = (value: unknown): number | undefined => (isFiniteNumber(value) && value > 0 ? value : undefined);
const windowIdOf = (step: MissionStep): string => (isText(step.params.windowId) ? step.params.windowId : "");
const anchorOf = (step: MissionStep): JsonObject | null =>
  isPlainObject(step.params.elementAnchor) ? step.params.elementAnchor : null;
const failed = (outcome: StepOutcome, lastMessage: string): StepOutcome => ({
  success: false,
  attempts: outcome.attempts,
  failureReason: "verification",
  lastMessage,
});

export class MissionVerification implements EngineVerification {
  private readonly sleep: (ms: number) => Promise<void>;

  constructor(private readonly deps: VerificationDeps) {
    this.sleep = sleepOn(deps.timers);
  }

  // ---- postconditions after a step

  async verifyPostconditions(
    host: VerificationHost,
    phase: MissionPhase,
    step: MissionStep,
    outcome: StepOutcome,
  ): Promise<StepOutcome> {
    const spec = step.verify;
    if (!spec || !Array.isArray(spec.postconditions) || spec.postconditions.length === 0) return outcome;
    const settings = this.deps.settings();
    if (settings.enforcement === "off") return outcome;
    const policy = host.policyOverride() ?? settings.policy;
    const limit = Math.min(positive(spec.timeoutMs) ?? VERIFY_POLL_CEILING_MS, VERIFY_POLL_CEILING_MS);
    const interval = positive(spec.pollIntervalMs) ?? VERIFY_POLL_INTERVAL_MS;

    const started = host.now();
    let result: EvaluationResult;
    for (;;) {
      result = await this.evaluateOnce(host, step, spec.postconditions);
      if (result.outcome === "pass" || result.outcome === "fail" || result.outcome === "skipped") break;
      if (host.now() - started + interval > limit) break;
      await this.sleep(interval);
      if (host.isStale()) return outcome;
    }
    const elapsed = host.now() - started;
    this.logVerdict(host, step, spec.tier, result, elapsed);
    host.log(`Verify ${step.id}: ${result.outcome} (${settings.enforcement}, ${policy}, ${elapsed}ms)`);
    host.setStepVerdict(step.id, { verdict: verdictOf(result), method: "element_state" });

    if (!shouldEnforce(settings.enforcement, policy, result.outcome)) return outcome;
    host.log(`Verification enforcement: step ${step.id} failed a postcondition — escalating.`);
    const message = `step ${step.id} failed a postcondition`;
    const onFail = spec.onFail ?? "escalate";
    if (onFail === "skip") return outcome;
    if (onFail !== "escalate") return failed(outcome, message);

    const repair = await this.repair(host, phase, step, failed(outcome, message));
    if (!repair.repaired) return failed(outcome, message);
    if (!repair.outcome.success) return repair.outcome;
    const again = await this.evaluateOnce(host, repair.step, repair.step.verify?.postconditions ?? spec.postconditions);
    this.logVerdict(host, repair.step, spec.tier, again, 0);
    host.setStepVerdict(step.id, { verdict: verdictOf(again), method: "element_state" });
    return again.outcome === "fail" ? failed(repair.outcome, message) : repair.outcome;
  }

  // ---- wait_for on the host

  async waitFor(host: VerificationHost, _phase: MissionPhase, step: MissionStep): Promise<StepOutcome> {
    const postcondition = step.params.postcondition;
    if (!isPlainObject(postcondition))
      return { success: false, attempts: 1, failureReason: "execution", lastMessage: WAIT_FOR_NO_POSTCONDITION };
    const pc = postcondition as unknown as Postcondition;
    const kind = String(pc.kind ?? "");
    const limit = Math.min(positive(step.params.timeoutMs) ?? WAIT_FOR_DEFAULT_TIMEOUT_MS, WAIT_FOR_MAX_TIMEOUT_MS);
    const poll = positive(step.params.pollIntervalMs) ?? WAIT_FOR_DEFAULT_POLL_MS;
    host.log(`Waiting for ${kind} (up to ${limit}ms)...`);
    const wait = host.runWaits.begin({
      kind: "wait_for",
      label: `Waiting for ${kind.replace(/_/g, " ")}`,
      totalMs: limit,
      stepId: step.id,
    });
    const started = host.now();
    let result: EvaluationResult;
    let sawState: boolean;
    try {
      for (;;) {
        const state = await this.capture(host, step);
        sawState = state !== null;
        result = evaluatePostconditions([pc], state, anchorOf(step));
        if (result.outcome === "pass" || wait.outcome === "skipped" || wait.outcome === "cancelled") break;
        if (!sawState || host.now() - started + poll > limit) break;
        const slept = await wait.sleep(poll);
        if (slept === "skipped" || slept === "cancelled") {
          const last = await this.capture(host, step);
          sawState = last !== null;
          result = evaluatePostconditions([pc], last, anchorOf(step));
          break;
        }
      }
    } finally {
      wait.end();
    }
    const elapsed = host.now() - started;
    const ended = wait.outcome;
    this.logVerdict(host, step, "element", result, elapsed);
    const done = (verdict: StepVerdict | null, message: string, success: boolean): StepOutcome => {
      if (verdict) host.setStepVerdict(step.id, verdict);
      return { success, attempts: 1, failureReason: success ? "execution" : "verification", lastMessage: message };
    };
    if (result.outcome === "pass") {
      host.log(`wait_for ${step.id}: satisfied after ${elapsed}ms`);
      return done({ verdict: "verified", method: "element_state" }, `wait_for satisfied in ${elapsed}ms`, true);
    }
    if (ended === "cancelled" || host.isStale())
      return {
        success: false,
        attempts: 1,
        failureReason: "execution",
        lastMessage: "wait_for cancelled (run stopped)",
      };
    if (ended === "skipped") {
      host.log(`wait_for ${step.id}: continued by user after ${elapsed}ms — ${kind} not confirmed.`);
      return done(
        { verdict: "unverifiable", method: "element_state" },
        `wait_for continued by user after ${elapsed}ms`,
        true,
      );
    }
    if (!sawState) {
      host.log(`wait_for ${step.id}: post-state capture unavailable — continuing (unverifiable).`);
      return done({ verdict: "unverifiable", method: "none" }, "wait_for skipped (no post-state capture)", true);
    }
    host.log(`wait_for ${step.id}: timed out after ${elapsed}ms`);
    return done(
      { verdict: "failed", method: "element_state" },
      `wait_for timed out after ${elapsed}ms (${kind})`,
      false,
    );
  }

  // ---- element probes and drift

  async verifyProbe(
    host: VerificationHost,
    phase: MissionPhase,
    step: MissionStep,
    outcome: StepOutcome,
  ): Promise<StepOutcome> {
    if (!step.outputCapture) return outcome;
    const verdict = await this.probe(host, phase, step);
    const baselineVerified = host.baselineVerdict(step.id) === "verified";
    const drifted = verdict.verdict === "failed" || (verdict.verdict === "unverifiable" && baselineVerified);
    if (!drifted) return outcome;
    const probeFailed = verdict.verdict === "failed";
    host.log(
      probeFailed
        ? `Verification drift on step ${step.id} — post-condition probe failed.`
        : `Verification drift on step ${step.id} — baseline was verified, now unverifiable.`,
    );
    const message = `step ${step.id}: post-condition probe failed`;

    if (probeFailed) {
      const guard = await host.dialogCheck(phase, step, outcome.lastMessage);
      if (guard === "pause") return { ...failed(outcome, message), pause: "dialog" };
      if (guard === "cleared") {
        const again = await host.redispatch(phase, step);
        if (again.pause) return again;
        if (again.success && (await this.probe(host, phase, step)).verdict !== "failed") return again;
      }
    }

    const probe = step.outputCapture.elementProbe;
    const delta: VerificationDelta = { verdict: verdict.verdict };
    if (probe?.anchor) delta.expectAnchor = probe.anchor;
    if (probe?.appearedAfter) delta.appearedAfter = probe.appearedAfter;
    if (probe?.expect) delta.expect = probe.expect;
    if (verdict.confidence !== undefined) delta.confidence = verdict.confidence;
    const repair = await this.repair(host, phase, step, failed(outcome, message), delta);
    if (repair.repaired) {
      if (!repair.outcome.success) return repair.outcome;
      const after = await this.probe(host, phase, repair.step);
      return after.verdict === "failed" ? failed(repair.outcome, message) : repair.outcome;
    }
    return probeFailed ? failed(outcome, message) : outcome;
  }

  // ---- self-repair

  async tryRepair(
    host: VerificationHost,
    phase: MissionPhase,
    step: MissionStep,
    failedOutcome: StepOutcome,
    delta?: VerificationDelta,
  ): Promise<RepairResult> {
    const { repaired, outcome } = await this.repair(host, phase, step, failedOutcome, delta);
    return { repaired, outcome };
  }

  private async repair(
    host: VerificationHost,
    phase: MissionPhase,
    step: MissionStep,
    failedOutcome: StepOutcome,
    delta?: VerificationDelta,
  ): Promise<RepairAttempt> {
    const none: RepairAttempt = { repaired: false, outcome: failedOutcome, step };
    if (!host.plan || failedOutcome.failureReason === "policy") return none;
    let handler = host.customRepairHandler();
    if (!handler) {
      const left = host.spendMissionRepair();
      if (left === null) return none;
      host.log(`Mission self-repair: escalating step ${step.id} to the LLM (${left} repair(s) left this run)...`);
      handler = this.deps.builtInRepair;
    }
    const request: RepairRequest = {
      plan: host.plan,
      phase,
      step,
      failureReason: failedOutcome.failureReason,
      recentTrace: host.trace(),
    };
    const locationId = host.locationIdFor(step);
    if (locationId !== undefined) request.locationId = locationId;
    if (failedOutcome.lastMessage !== undefined) request.lastMessage = failedOutcome.lastMessage;
    if (delta) request.verificationDelta = delta;
    let answer: RepairAnswer | null;
    try {
      answer = await handler(request);
    } catch (error) {
      host.log(`Repair handler error: ${errorText(error)}`);
      return none;
    }
    if (!answer || host.isStale()) return none;
    host.log(`Repairing step ${step.id}: ${answer.note}`);

    // A repair that still cannot run is no repair: it never reaches the plan copy.
    const issue =
      host.repairRefusal(phase, step, answer) ??
      stepParamIssue(repairedAction(step, answer), repairedParams(step, answer));
    if (issue !== undefined) {
      host.log(`Repair of step ${step.id} discarded: ${issue}`);
      return none;
    }
    const waitMs = positive(answer.insertWaitMsBefore);
    if (waitMs !== undefined) {
      const settled = await host.runWaits.hold({
        kind: "repair_wait",
        label: `Self-repair: settling ${formatWaitDuration(Math.min(waitMs, REPAIR_WAIT_MAX_MS))} before re-attempt`,
        totalMs: Math.min(waitMs, REPAIR_WAIT_MAX_MS),
        stepId: step.id,
      });
      if (settled === "cancelled" || host.isStale()) return none;
    }
    const repaired = host.applyRepair(phase, step, answer);
    const result = await host.redispatch(phase, repaired);
    // A step that became a command waits for the user with its exact text; it goes back as it came.
    if (result.pause) return { repaired: true, outcome: result, step: repaired };
    return {
      repaired: true,
      outcome: { ...result, attempts: failedOutcome.attempts + result.attempts },
      step: repaired,
    };
  }

  // ---- shared

  private async capture(host: VerificationHost, step: MissionStep): Promise<PostState | null> {
    let state: PostState | null = null;
    try {
      state = await this.deps.capturePostState(windowIdOf(step));
    } catch {
      state = null;
    }
    if (state) host.notePostState(step.id, state);
    return state;
  }

  private async evaluateOnce(
    host: VerificationHost,
    step: MissionStep,
    postconditions: Postcondition[],
  ): Promise<EvaluationResult> {
    return evaluatePostconditions(postconditions, await this.capture(host, step), anchorOf(step));
  }

  private async probe(host: VerificationHost, phase: MissionPhase, step: MissionStep): Promise<StepVerdict> {
    const context: CaptureContext = {
      priorOutputs: [],
      executionTarget: effectiveExecutionTarget(host.plan, phase, step),
      phaseLabel: phase.label,
      goal: host.goal,
    };
    const windowId = windowIdOf(step);
    if (windowId) context.windowId = windowId;
    const started = host.now();
    let verdict: StepVerdict;
    try {
      verdict = await this.deps.verifyCapture(step.outputCapture!, context);
      host.log(`Verified step ${step.id}: ${verdict.verdict} (${verdict.method})`);
    } catch (error) {
      verdict = { verdict: "unverifiable", method: "none" };
      host.log(`Step verification error (${step.id}): ${errorText(error)}`);
    }
    host.setStepVerdict(step.id, verdict);
    // The verdict log is what Run results, the failure brief and the run report count.
    this.logVerdict(host, step, "probe", probeResult(step.outputCapture!, verdict), host.now() - started);
    return verdict;
  }

  private logVerdict(
    host: VerificationHost,
    step: MissionStep,
    tier: string,
    result: EvaluationResult,
    elapsed: number,
  ): void {
    try {
      const entry: VerdictLogEntry = {
        runId: host.runId,
        planOrSkillId: host.planOrSkillId,
        stepId: step.id,
        tierUsed: tier,
        checks: result.checks,
        outcome: result.outcome,
        polledMs: elapsed,
        latencyMs: elapsed,
        escalatedToVision: false,
        ts: host.now(),
      };
      const record = host.executionRecord(step.id);
      if (record?.scope === "environment") {
        entry.scope = "environment";
        if (record.environmentId !== undefined) entry.environmentId = record.environmentId;
        if (record.driverId !== undefined) entry.driverId = record.driverId;
        if (record.surfaceId !== undefined) entry.surfaceId = record.surfaceId;
      }
      this.deps.appendVerdict(entry);
    } catch {
      // The verdict log never disturbs the run.
    }
  }
}

const PROBE_OUTCOMES: Readonly<Record<StepVerdict["verdict"], EvaluationResult["outcome"]>> = {
  verified: "pass",
  failed: "fail",
  unverifiable: "skipped",
};

/** An element probe's verdict as one check of the verdict log. */
function probeResult(capture: OutputCapture, verdict: StepVerdict): EvaluationResult {
  const outcome = PROBE_OUTCOMES[verdict.verdict];
  if (outcome === "skipped") return { checks: [], outcome };
  const probe = capture.elementProbe;
  const postcondition: Postcondition = probe?.appearedAfter
    ? { kind: "element_appears" }
    : { kind: "element_state", expected: probe?.expect ?? "exists" };
  return { checks: [{ postcondition, observed: verdict.verdict, pass: outcome === "pass" }], outcome };
}

function verdictOf(result: EvaluationResult): StepVerdict["verdict"] {
  if (result.outcome === "pass") return "verified";
  return result.outcome === "fail" ? "failed" : "unverifiable";
}

function repairedAction(step: MissionStep, answer: RepairAnswer): string {
  return isText(answer.repairedAction) ? answer.repairedAction.trim() : step.action;
}

function repairedParams(step: MissionStep, answer: RepairAnswer): JsonObject {
  const repaired = isPlainObject(answer.repairedParams) ? withoutEngineOnlyParams(answer.repairedParams) : {};
  return { ...step.params, ...repaired };
}
