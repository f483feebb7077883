// What earlier runs left behind: Data Vault values and the artifacts runs saved.

import type { GatewayMethod } from "../agentGateway";
import { AgentGatewayError } from "../gatewayErrors";
import type { AgentBridgeMethodDeps } from "./methodDeps";
import { requireText, textParam } from "./methodKit";
import { artifactSummary, cutText } from "./resultShapes";

const PREVIEW_CHARS = 200;
const RECENT_ARTIFACTS = 50;

export function dataMethods(deps: AgentBridgeMethodDeps): GatewayMethod[] {
  return [
    {
      method: "vault.list",
      tier: "observe",
      handler: async () => {
        const entries = deps.vault.list().map((e) => ({
          key: e.key,
          preview: cutText(e.value, PREVIEW_CHARS),
          chars: e.value.length,
          captureKind: e.captureKind ?? null,
          updatedAt: e.updatedAt,
          runPlanId: e.runPlanId ?? null,
        }));
        return { count: entries.length, entries };
      },
    },
    {
      method: "vault.get",
      tier: "observe",
      handler: async (params) => {
        const key = requireText(params, "key");
        const entry = deps.vault.get(key);
        if (!entry) throw new AgentGatewayError("not_found", `No vault key "${key}"`);
        const planGoal = entry.runPlanId
          ? (deps.journal.list().find((run) => run.planId === entry.runPlanId)?.goal ?? null)
          : null;
        return {
          key: entry.key,
          value: entry.value,
          captureKind: entry.captureKind ?? null,
          updatedAt: entry.updatedAt,
          runPlanId: entry.runPlanId ?? null,
          planGoal,
          history: entry.history.map((h) => ({ ts: h.ts, chars: h.value.length, runPlanId: h.runPlanId ?? null })),
        };
      },
    },
    {
      method: "artifacts.list",
      tier: "observe",
      handler: async (params) => {
        const planId = textParam(params, "planId");
        const artifacts = planId
          ? deps.artifacts.forPlan(planId)
          : [...deps.artifacts.all()].sort((a, b) => b.timestamp - a.timestamp).slice(0, RECENT_ARTIFACTS);
        return { count: artifacts.length, artifacts: artifacts.map(artifactSummary) };
      },
    },
  ];
}
