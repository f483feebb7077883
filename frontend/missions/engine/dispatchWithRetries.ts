// Ordinary actions: one attempt through the router (or straight to the host for a step bound to a
// dialog), retried under the phase's "retry" policy with a visible back-off between attempts.

import { formatWaitDuration } from "../../plan/runWaitService";
import type { MissionStep } from "../../plan/planTypes";
import type { DispatchResult, ExecutionRecord, StepOutcome } from "../../plan/run";
import { classifyFailureMessage, StepDispatchError } from "./stepDispatchError";
import { errorText } from "../../common/errorText";
import { targetOf, type StepContext } from "./stepContext";
import { parseSurfaceId } from "../../workspaces/bridgeAccess";

export const RETRY_ATTEMPTS = 3;
export const RETRY_BACKOFF_MS = 400;

async function dispatchOnce(context: StepContext, planned: MissionStep): Promise<DispatchResult> {
  const { services } = context;
  // Only this copy holds a masked step's value; it goes to the desktop service or a driver and no further.
  const step = services.secrets.filled(context.plan.id, planned);
  const template = context.phase.steps.find((candidate) => candidate.id === planned.id);
  const actor = services.stepActor({ planId: context.plan.id, step: planned, ...(template ? { template } : {}) });
  // A dialog belongs to the program whose window opened it, so a step bound to one keeps its program.
  const binding = { program: context.hooks.stepProgram(planned.id) };
  if (step.params.__dialogBound === true) {
    const result = await services.hostDispatch(step.action, step.params, actor, binding);
    const execution: ExecutionRecord = { scope: "host", driverId: "windows-native" };
    if (targetOf(context, step).kind === "environment") execution.foregroundTakeover = true;
    return { ...result, execution };
  }
  return services.router.executeStep(step, {
    plan: context.plan,
    phase: context.phase,
    missionId: context.runId,
    hostDispatch: (action, params) => services.hostDispatch(action, params, actor, binding),
    actor,
    log: (message) => context.log(message),
  });
}

function noteExecution(context: StepContext, stepId: string, execution: ExecutionRecord | undefined): void {
  if (!execution) return;
  context.hooks.recordExecution(stepId, execution);
  if (execution.surfaceId && parseSurfaceId(execution.surfaceId))
    context.services.desktop.touchEnvironmentSession(execution.surfaceId);
}

export async function dispatchWithRetries(context: StepContext, step: MissionStep): Promise<StepOutcome> {
  const { phase, services, hooks } = context;
  if (hooks.isStale()) return { success: false, attempts: 0, failureReason: "execution", lastMessage: "stale" };
  const total = phase.failurePolicy === "retry" ? RETRY_ATTEMPTS : 1;
  const workspace = targetOf(context, step).kind === "environment" ? " [workspace]" : "";
  let last: StepOutcome = { success: false, attempts: 0, failureReason: "execution" };
  for (let attempt = 1; attempt <= total; attempt++) {
    const counter = total > 1 ? ` (attempt ${attempt}/${total})` : "";
    const where = phase.targetApplication?.value?.trim() || "host";
    context.log(`Executing: ${step.action} @ ${where}${workspace}${counter}`);
    services.runWaits.setContext({ stepId: step.id, phaseId: phase.id, stepLabel: step.action });
    let result: DispatchResult;
    try {
      result = await dispatchOnce(context, step);
    } catch (error) {
      const message = errorText(error);
      const reason = error instanceof StepDispatchError ? error.reason : classifyFailureMessage(message);
      context.log(`Step threw: ${message}`);
      result = { success: false, timestamp: context.now(), message, failureReason: reason };
    } finally {
      services.runWaits.setContext(null);
    }
    if (hooks.isStale()) return { success: false, attempts: attempt, failureReason: "execution", lastMessage: "stale" };
    noteExecution(context, step.id, result.execution);
    if (result.message) context.log(`  → ${result.message}`);
    if (result.success)
      return { success: true, attempts: attempt, lastMessage: result.message, failureReason: "execution" };
    const reason = result.failureReason ?? classifyFailureMessage(result.message ?? "");
    if (reason === "policy") context.log(`Step refused: ${result.message ?? ""}`);
    last = { success: false, attempts: attempt, failureReason: reason, lastMessage: result.message };
    if (reason === "policy" || hooks.shouldAbandon() || attempt === total) return last;
    const outcome = await services.runWaits.hold({
      kind: "retry_backoff",
      label: `Retrying in ${formatWaitDuration(RETRY_BACKOFF_MS)} (attempt ${attempt + 1}/${total})`,
      totalMs: RETRY_BACKOFF_MS,
      stepId: step.id,
      phaseId: phase.id,
    });
    if (outcome === "cancelled" || hooks.isStale()) return last;
  }
  return last;
}
