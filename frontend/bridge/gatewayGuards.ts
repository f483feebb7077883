// The checks a method runs before it touches the desktop or the engine.

import type { RunStatus, WorkflowEngineState } from "../plan/run";
import { AgentGatewayError } from "./gatewayErrors";

const MID_RUN: ReadonlySet<string> = new Set(["running", "paused", "approval_needed"]);

export function isMidRun(status: RunStatus | string): boolean {
  return MID_RUN.has(status);
}

export function nativeGuard(available: boolean, platform: string): void {
  if (!available)
    throw new AgentGatewayError(
      "platform_unsupported",
      `Native desktop control is only available in the Halyx desktop app on Windows (this instance: ${platform}).`,
    );
}

/** Direct actions wait for a mission to end unless the user lets them run beside it. */
export function idleGuard(state: WorkflowEngineState, allowConcurrentActions: boolean): void {
  if (allowConcurrentActions || !isMidRun(state.status)) return;
  const planId = state.plan?.id ?? null;
  throw new AgentGatewayError(
    "run_in_progress",
    `A mission is ${state.status.replace("_", " ")} (plan ${planId ?? "?"}). Direct actions are refused mid-run so they cannot corrupt it; wait (run_wait) or stop it (run_control stop).`,
    { planId, status: state.status },
  );
}

export function busyGuard(state: WorkflowEngineState, startedBy: string | null): void {
  if (!isMidRun(state.status)) return;
  const planId = state.plan?.id ?? null;
  throw new AgentGatewayError(
    "engine_busy",
    `The engine is ${state.status} (plan ${planId ?? "?"}). Retry after it finishes, or pass queue=true.`,
    { planId, status: state.status, startedBy },
  );
}
