// Starting a run for an agent, shared by skills and plans: a busy engine refuses unless the agent
// asked to queue, the plan's consequential steps ask the user once, and at start time the run
// either starts or, with the engine busy again, joins the mission queue.

import type { MultiWindowMissionPlan } from "../../plan/planTypes";
import type { GatewayCallContext } from "../agentGateway";
import type { JsonObject } from "../gatewayErrors";
import { busyGuard, isMidRun } from "../gatewayGuards";
import type { DesktopKit } from "./methodKit";
import { planFindings, runGateFindings, runGateSummary } from "./planFindings";

export interface AgentRun {
  kind: "skill" | "plan";
  name: string;
  /** The plan as it will run, for its consequential steps. */
  plan: MultiWindowMissionPlan;
  start(): Promise<JsonObject>;
  queue(): JsonObject;
}

function refuseWhenBusy(kit: DesktopKit): void {
  const state = kit.deps.engine.getState();
  busyGuard(state, state.plan ? (kit.gateway.attributionFor(state.plan.id) ?? null) : null);
}

export function startAgentRun(
  kit: DesktopKit,
  params: JsonObject,
  context: GatewayCallContext,
  run: AgentRun,
): Promise<JsonObject> {
  const queueWhenBusy = params.queue === true;
  if (!queueWhenBusy) refuseWhenBusy(kit);
  const findings = planFindings(run.plan, context.session.tier);
  return kit.gateway.gate.gated({
    session: context.session,
    method: `${run.kind}.run`,
    kind: "run",
    summary: runGateSummary(run.kind, run.name, findings.length),
    findings: runGateFindings(findings),
    approvalWaitMs: context.approvalWaitMs,
    run: async () => {
      kit.gateway.noteStartApprovals(context.session.name, run.plan, findings);
      if (!isMidRun(kit.deps.engine.getState().status)) return run.start();
      if (!queueWhenBusy) refuseWhenBusy(kit);
      const answer = run.queue();
      kit.deps.queue.start();
      return answer;
    },
  });
}
