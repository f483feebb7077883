// The engine and its runs: a snapshot of Halyx, the current run's status, waiting on it, the
// journal of finished runs, and controlling the current run.

import type { GatewayMethod } from "../agentGateway";
import { BRIDGE_API_VERSION, type EngineCondition } from "../agentGateway";
import { AgentGatewayError } from "../gatewayErrors";
import { isMidRun } from "../gatewayGuards";
import type { AgentBridgeMethodDeps } from "./methodDeps";
import type { DesktopKit } from "./methodKit";
import { textParam } from "./methodKit";
import { clampInteger } from "./paramClamps";
import { isHumanOnly, pendingApproval, type PendingApproval } from "./pendingApproval";
import { agentKey } from "../agentSessions";
import { artifactSummary, journalRunSummary, runSummary } from "./resultShapes";
import { runStatus } from "./runStatus";

const CONDITIONS: readonly EngineCondition[] = ["terminal", "approval", "settled", "change"];
/** How long a resume's answer waits for the engine to leave "paused". */
const RESUME_SETTLE_MS = 30_000;
const OPS = ["stop", "pause", "resume", "retry", "skip_step", "skip_phase", "approve"] as const;

export function runMethods(kit: DesktopKit): GatewayMethod[] {
  const { gateway, deps } = kit;
  const { engine } = deps;
  return [
    {
      method: "state.get",
      tier: "observe",
      handler: async (_params, { session }) => {
        const state = engine.getState();
        const planId = state.plan?.id ?? null;
        return {
          apiVersion: BRIDGE_API_VERSION,
          platform: gateway.deps.platform,
          nativeDesktopControl: gateway.deps.nativeAvailable(),
          engine: {
            status: state.status,
            busy: isMidRun(state.status),
            planId,
            goal: state.plan?.goal ?? null,
            startedBy: planId ? (gateway.attributionFor(planId) ?? null) : null,
          },
          sessions: deps.desktop.trackedSessions(),
          queue: { pending: deps.queue.pendingCount() },
          agents: gateway.listSessions().map((s) => ({ name: s.name, tier: s.tier, lastSeen: s.lastSeen })),
          you: { name: session.name, tier: session.tier },
          allowConcurrentActions: gateway.deps.settings().allowConcurrentActions,
        };
      },
    },
    {
      method: "run.status",
      tier: "observe",
      handler: async (params, { session }) =>
        runStatus(gateway, engine, clampInteger(params.logLines, 0, 200, 15), session),
    },
    {
      method: "run.wait",
      tier: "observe",
      handler: async (params, { session }) => {
        const until = params.until === undefined ? "settled" : params.until;
        if (typeof until !== "string" || !(CONDITIONS as readonly string[]).includes(until))
          throw new AgentGatewayError("invalid_params", "until must be terminal | approval | settled | change");
        const planId = textParam(params, "planId");
        const timeoutMs = clampInteger(params.timeoutMs, 1000, 900000, 120000);
        const met = await gateway.waitForEngine(until as EngineCondition, timeoutMs, planId || undefined);
        const trace = planId ? gateway.records.trace(planId) : undefined;
        return {
          met,
          until,
          ...runStatus(gateway, engine, 15, session),
          ...(planId ? { finishedRun: trace ? runSummary(trace) : null } : {}),
        };
      },
    },
    {
      method: "runs.list",
      tier: "observe",
      handler: async (params) => {
        const limit = clampInteger(params.limit, 1, 50, 10);
        const runs = [...deps.journal.list()]
          .sort((a, b) => b.finishedAt - a.finishedAt)
          .slice(0, limit)
          .map((entry) => journalRunSummary(entry, gateway.attributionFor(entry.planId)));
        return { count: runs.length, runs };
      },
    },
    {
      method: "runs.show",
      tier: "observe",
      handler: async (params) => showRun(kit, textParam(params, "runId"), textParam(params, "planId")),
    },
    {
      method: "run.control",
      tier: "act",
      handler: async (params, { session }) => {
        const op = params.op;
        if (typeof op !== "string" || !(OPS as readonly string[]).includes(op))
          throw new AgentGatewayError(
            "invalid_params",
            "op must be one of stop | pause | resume | retry | skip_step | skip_phase | approve",
          );
        const state = engine.getState();
        const { status } = state;
        if (!state.plan || status === "idle" || status === "completed" || status === "failed")
          throw new AgentGatewayError("no_active_run", `No active run (engine is ${status}).`);
        const refuse = (message: string) => {
          throw new AgentGatewayError("invalid_request", message);
        };
        switch (op) {
          case "stop":
            engine.stop();
            break;
          case "pause":
            if (status !== "running") refuse(`Can only pause a running run (engine is ${status}).`);
            engine.pause();
            break;
          case "resume": {
            if (status !== "paused") refuse(`Can only resume a paused run (engine is ${status}).`);
            // The engine leaves "paused" only once the run's preparation is done; the answer waits for
            // that (or for start to give up), so it tells the status the resume led to.
            const left = gateway.waitForEngine("change", RESUME_SETTLE_MS);
            await Promise.race([left, engine.start().catch(() => undefined)]);
            break;
          }
          case "retry":
          case "skip_step":
            if (status !== "approval_needed" || !state.approvalForFailedStep)
              refuse(`${op} applies only while paused on a failed step (engine is ${status}).`);
            if (op === "retry") engine.retryFailedStep();
            else engine.skipFailedStepAndContinue();
            break;
          case "skip_phase":
            engine.skipCurrentPhase();
            break;
          case "approve": {
            if (status !== "approval_needed") refuse(`Nothing to approve (engine is ${status}).`);
            if (session.tier !== "autonomous")
              throw new AgentGatewayError(
                "tier_insufficient",
                "Approving a paused run needs the autonomous tier; otherwise a human approves in Halyx.",
                { required: "autonomous", granted: session.tier },
              );
            const startedBy = gateway.attributionFor(state.plan.id);
            const pending = pendingApproval(state, { startedBy }, session)!;
            if (!pending.agentMayApprove)
              throw new AgentGatewayError("approval_required_in_app", approveRefusal(pending, startedBy, session.key), {
                pending,
              });
            engine.approve();
            break;
          }
        }
        return { ok: true, op, status: engine.getState().status, planId: state.plan.id };
      },
    },
  ];
}

function approveRefusal(pending: PendingApproval, startedBy: string | undefined, callerKey: string): string {
  if (startedBy === undefined) return "This run was not started through the bridge; only the human can approve it.";
  if (isHumanOnly(pending.kind)) return `${pending.reason} Agents can never approve this.`;
  if (agentKey(startedBy) !== callerKey) return "This run was started by another agent; only the human can approve it.";
  return "The pending phase contains consequential steps; only the human can approve it in Halyx.";
}

function showRun(kit: { gateway: DesktopKit["gateway"]; deps: AgentBridgeMethodDeps }, runId: string, planId: string) {
  const { gateway, deps } = kit;
  if (!runId && !planId) throw new AgentGatewayError("invalid_params", "runId or planId is required");
  const entries = [...deps.journal.list()].sort((a, b) => b.finishedAt - a.finishedAt);
  const entry = entries.find((e) => (runId ? e.runId === runId : e.planId === planId));
  const tracePlanId = entry?.planId ?? planId;
  const trace = tracePlanId ? gateway.records.trace(tracePlanId) : undefined;
  if (!entry && !trace) throw new AgentGatewayError("not_found", `No finished run for ${runId || planId}`);
  const id = entry?.planId ?? trace!.planId;
  const rollupRunId = entry?.runId ?? trace?.runId ?? runId;
  return {
    ...(entry ? journalRunSummary(entry, gateway.attributionFor(entry.planId)) : { runId: rollupRunId, planId: id }),
    events: entry ? structuredClone(entry.events) : [],
    captureStats: entry?.captureStats ?? trace?.captureStats ?? null,
    verdictRollup: rollupRunId ? deps.verdicts.rollup(rollupRunId) : null,
    trace: trace ? runSummary(trace) : null,
    artifacts: deps.artifacts.forPlan(id).map(artifactSummary),
  };
}
