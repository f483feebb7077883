// The engine's run as agents read it, and the answer after an agent starts one (optionally
// waiting until the run settles).

import type { AgentGateway } from "../agentGateway";
import type { AgentSession } from "../agentSessions";
import { isMidRun } from "../gatewayGuards";
import type { JsonObject } from "../gatewayErrors";
import type { BridgeEngine } from "./methodDeps";
import { clampInteger } from "./paramClamps";
import { pendingApproval } from "./pendingApproval";
import { runSummary, verdictCounts } from "./resultShapes";

export function runStatus(
  gateway: AgentGateway,
  engine: BridgeEngine,
  logLines: number,
  session?: Pick<AgentSession, "name" | "tier">,
) {
  const state = engine.getState();
  const plan = state.plan;
  const planId = plan?.id ?? null;
  const phase = plan?.phases[state.currentPhaseIndex];
  const startedBy = planId ? (gateway.attributionFor(planId) ?? null) : null;
  const terminal = state.status === "completed" || state.status === "failed";
  const trace = planId && terminal ? gateway.records.trace(planId) : undefined;
  const outcome = trace ? runSummary(trace) : null;
  return {
    status: state.status,
    busy: isMidRun(state.status),
    planId,
    runId: state.runId || null,
    goal: plan?.goal ?? null,
    startedBy,
    phase: plan
      ? {
          index: state.currentPhaseIndex,
          count: plan.phases.length,
          id: phase?.id ?? null,
          label: phase?.label ?? null,
        }
      : null,
    step: phase
      ? {
          index: state.currentStepIndex,
          count: phase.steps.length,
          action: phase.steps[state.currentStepIndex]?.action ?? null,
        }
      : null,
    pendingApproval: pendingApproval(state, { startedBy: startedBy ?? undefined }, session),
    stepsExecuted: state.trace.length,
    stepsFailed: state.trace.filter((s) => !s.success).length,
    // A finished run has one count: its summary's, which the run-complete event and the journal also carry.
    verdicts: outcome ? { ...outcome.verdicts } : verdictCounts(state.trace),
    recentLogs: logLines > 0 ? state.logs.slice(-logLines) : [],
    outcome,
  };
}

/** The answer once a run started; with `wait` the call stays until the run settles or the time runs out. */
export async function afterStart(
  gateway: AgentGateway,
  engine: BridgeEngine,
  params: JsonObject,
  planId: string,
  extra: JsonObject,
  session: AgentSession,
): Promise<JsonObject> {
  const answer: JsonObject = { started: true, planId, ...extra };
  if (params.wait !== true) return answer;
  const timeoutMs = clampInteger(params.timeoutMs, 1000, 900000, 300000);
  const settled = await gateway.waitForEngine("settled", timeoutMs, planId);
  const trace = gateway.records.trace(planId);
  return {
    ...answer,
    waited: true,
    settled,
    status: runStatus(gateway, engine, 10, session),
    finishedRun: trace ? runSummary(trace) : null,
  };
}
