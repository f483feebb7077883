// Plans from agents: checking one, running one, and compiling one from a goal with the user's
// planning model (a daily budget per agent). An agent's plan is a copy with a fresh id, cleaned
// of engine-only params, so it cannot pose as another run or pass the engine's own markers.

import { assertPlanRunnable } from "../../plan/planGate";
import { errorText } from "../../common/errorText";
import { normalizeMissionPlanShape } from "../../plan/normalizePlan";
import { stripEngineOnlyParams } from "../../plan/engineOnlyParams";
import { validatePlanParams } from "../../plan/paramValidation";
import { isPlainObject, type ExecutionTarget, type MultiWindowMissionPlan } from "../../plan/planTypes";
import type { GatewayMethod } from "../agentGateway";
import { AgentGatewayError } from "../gatewayErrors";
import type { DesktopKit } from "./methodKit";
import { requireText } from "./methodKit";
import { validationFindings } from "./planFindings";
import { startAgentRun } from "./agentRunStart";
import { afterStart } from "./runStatus";
import { startWorkspace } from "./workspaceMethods";

/** The agent's plan as a normalised deep copy; the original is never touched. */
export function agentPlanCopy(value: unknown): MultiWindowMissionPlan {
  let plan = value;
  if (typeof plan === "string") {
    try {
      plan = JSON.parse(plan);
    } catch {
      throw new AgentGatewayError("plan_invalid", "plan is a string but not valid JSON");
    }
  }
  if (!isPlainObject(plan))
    throw new AgentGatewayError("invalid_params", "plan must be a MultiWindowMissionPlan object");
  const copy = structuredClone(plan);
  stripEngineOnlyParams(copy);
  return normalizeMissionPlanShape(copy, { idPrefix: "agent", fallbackChatId: "agent-bridge" });
}

function runnableError(plan: MultiWindowMissionPlan): string | null {
  try {
    assertPlanRunnable(plan, "Agent plan");
    return null;
  } catch (caught) {
    return errorText(caught);
  }
}

/** The local date as year-month-day without leading zeros: the day of the compile budget. */
export function localDay(ms: number): string {
  const d = new Date(ms);
  return `${d.getFullYear()}-${d.getMonth() + 1}-${d.getDate()}`;
}

export function planMethods(kit: DesktopKit): GatewayMethod[] {
  const { gateway, deps } = kit;
  let issued = 0;
  const freshAgentPlanId = () => `agent_${gateway.deps.now()}_${++issued}`;
  return [
    {
      method: "plan.validate",
      tier: "observe",
      handler: async (params, { session }) => {
        if (params.plan === undefined || params.plan === null)
          throw new AgentGatewayError("invalid_params", "plan is required");
        const plan = agentPlanCopy(params.plan);
        const issues = validatePlanParams(plan);
        const notRunnable = runnableError(plan);
        return {
          valid: issues.length === 0 && notRunnable === null,
          issues,
          runnableError: notRunnable,
          consequentialSteps: validationFindings(plan, session.tier),
          normalizedPlan: plan,
        };
      },
    },
    {
      method: "plan.run",
      tier: "act",
      handler: async (params, context) => {
        const { session } = context;
        if (params.plan === undefined || params.plan === null)
          throw new AgentGatewayError("invalid_params", "plan is required");
        const plan = agentPlanCopy(params.plan);
        plan.id = freshAgentPlanId();
        const issues = validatePlanParams(plan);
        if (issues.length)
          throw new AgentGatewayError(
            "plan_invalid",
            `Plan has ${issues.length} step parameter issue(s); nothing was run.`,
            {
              issues,
            },
          );
        const notRunnable = runnableError(plan);
        if (notRunnable) throw new AgentGatewayError("plan_invalid", notRunnable);
        plan.metadata = { ...(plan.metadata ?? {}), startedBy: { kind: "agent", agentName: session.name } };
        return startAgentRun(kit, params, context, {
          kind: "plan",
          name: plan.goal,
          plan,
          start: async () => {
            deps.plans.recordInHistory(plan);
            gateway.markAgentRun(plan.id, session.name);
            session.counters.runsStarted += 1;
            void deps.engine.loadPlanAndStart(plan).catch(() => undefined);
            return afterStart(gateway, deps.engine, params, plan.id, { goal: plan.goal }, session);
          },
          queue: () => {
            // The queue marks the run it starts for the item (its own plan id) as this agent's; the
            // plan's own id stays unmarked, so the user's later Start of that plan is the user's.
            const item = deps.queue.enqueuePlan(plan, session.name);
            return { queued: true, queueItemId: item.id, planId: plan.id };
          },
        });
      },
    },
    {
      method: "plan.compile",
      tier: "act",
      handler: async (params, { session }) => {
        const goal = requireText(params, "goal");
        const day = localDay(gateway.deps.now());
        if (session.compiles.day !== day) session.compiles = { day, count: 0 };
        const cap = gateway.deps.settings().maxCompilesPerDay;
        if (session.compiles.count >= cap)
          throw new AgentGatewayError(
            "rate_limited",
            `${session.name} reached today's plan.compile budget (${cap}). The user can raise it in Settings → Agent Bridge.`,
            { cap },
          );
        const hasEnvironment = params.environment !== undefined && params.environment !== null;
        const workspace = hasEnvironment ? await startWorkspace(deps, params.environment) : null;
        const target: ExecutionTarget = workspace
          ? { kind: "environment", environmentId: workspace.id }
          : { kind: "host" };
        session.compiles.count += 1;
        const plan = await deps.plans.compile(goal, target);
        return {
          plan,
          executionTarget: workspace
            ? { kind: "environment", environmentId: workspace.id, name: workspace.name }
            : { kind: "host" },
          validation: { issues: validatePlanParams(plan), consequentialSteps: validationFindings(plan, session.tier) },
          compilesToday: session.compiles.count,
        };
      },
    },
  ];
}
