// hello and capabilities: who the agent is, the tier the user granted its name, and what it may
// call. A request for a higher tier asks the user; it never upgrades silently.

import type { AgentGateway, GatewayMethod } from "../agentGateway";
import { BRIDGE_API_VERSION } from "../agentGateway";
import { AGENT_BRIDGE_METHODS, capabilityList } from "../agentBridgeMethods";
import { type AgentSession, type AgentTier, isAgentTier, tierRank } from "../agentSessions";
import { AgentGatewayError } from "../gatewayErrors";

export const TIER_TEXTS: Record<AgentTier, string> = {
  observe: "observe: may look (windows, screenshots, runs, skills, vault) but never touch.",
  act: "act: may click, type, run skills and plans. Every send/submit/delete/pay/publish/sign-out still asks you first.",
  autonomous:
    "autonomous: consequential actions run without asking EXCEPT your pinned categories (payment, auth, delete, destructive shell by default). May approve non-consequential pauses of runs it started.",
};

/** A tier request waits five times the approval time-out, and at least 150 s. */
export function tierRequestTimeoutMs(approvalTimeoutSec: number): number {
  return Math.max(30, approvalTimeoutSec) * 1000 * 5;
}

export interface SessionMethodDeps {
  gateway: AgentGateway;
  /** Writes the grant for an agent key into the bridge settings. */
  writeGrant(key: string, tier: AgentTier): Promise<void> | void;
}

function requestTier(deps: SessionMethodDeps, session: AgentSession, tier: AgentTier): void {
  const { gateway } = deps;
  const { approvals, settings } = gateway.deps;
  session.tierUpgradePending = true;
  const { decision } = approvals.request(
    {
      kind: "tier_upgrade",
      agentName: session.name,
      summary: `${session.name} asks for the ${tier} tier (currently ${session.tier})`,
      details: [TIER_TEXTS[tier]],
      categories: [],
      requestedTier: tier,
    },
    tierRequestTimeoutMs(settings().approvalTimeoutSec),
  );
  void decision.then(async (state) => {
    session.tierUpgradePending = false;
    if (state !== "approved") return;
    await deps.writeGrant(session.key, tier);
    session.tier = tier;
  });
}

export function sessionMethods(deps: SessionMethodDeps): GatewayMethod[] {
  const { gateway } = deps;
  const allowedMethods = (tier: AgentTier) =>
    AGENT_BRIDGE_METHODS.filter((m) => tierRank(tier) >= tierRank(m.tier)).map((m) => m.method);
  return [
    {
      method: "hello",
      tier: "observe",
      handler: async (params, { session }) => {
        const requested = params.requestedTier;
        if (requested !== undefined && !isAgentTier(requested))
          throw new AgentGatewayError("invalid_params", "requestedTier must be observe | act | autonomous");
        if (isAgentTier(requested) && tierRank(requested) > tierRank(session.tier) && !session.tierUpgradePending)
          requestTier(deps, session, requested);
        return {
          agentName: session.name,
          agentId: session.key,
          grantedTier: session.tier,
          tierUpgradePending: session.tierUpgradePending,
          apiVersion: BRIDGE_API_VERSION,
          platform: gateway.deps.platform,
          nativeDesktopControl: gateway.deps.nativeAvailable(),
          capabilities: allowedMethods(session.tier),
        };
      },
    },
    {
      method: "capabilities",
      tier: "observe",
      handler: async (_params, { session }) => ({
        apiVersion: BRIDGE_API_VERSION,
        grantedTier: session.tier,
        methods: capabilityList(session.tier, tierRank),
      }),
    },
  ];
}
