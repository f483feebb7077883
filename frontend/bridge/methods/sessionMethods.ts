// hello and capabilities: who the agent is, the tier the user granted its name, and what it may
// call. A request for a higher tier asks the user; it never upgrades silently.

import type { AgentGateway, GatewayMethod } from "../agentGateway";
import { BRIDGE_API_VERSION } from "../agentGateway";
import { AGENT_BRIDGE_METHODS, capabilityList } from "../agentBridgeMethods";
import { type AgentSession, type AgentTier, isAgentTier, tierRank } from "../agentSessions";
import { AgentGatewayError } from "../gatewayErrors";
import { boundedDelay } from "../../common/timerDelay";

export const TIER_TEXTS: Record<AgentTier, string> = {
  observe: "observe: may look (windows, screenshots, runs, skills, vault) but never touch.",
  act: "act: may click, type, run skills and plans. Every send/submit/delete/pay/publish/sign-out still asks you first.",
  autonomous:
    "autonomous: consequential actions run without asking EXCEPT your pinned categories (payment, auth, delete, destructive shell by default). May approve non-consequential pauses of runs it started.",
};

/** A tier request waits five times the approval time-out, and at least 150 s. */
export function tierRequestTimeoutMs(approvalTimeoutSec: unknown): number {
  return boundedDelay(approvalTimeoutSec, { unitMs: 5000, fallback: 600_000, min: 150_000 });
}

/** At most this many tier requests wait for the user at once, across all agents. */
export const MAX_PENDING_TIER_REQUESTS = 3;
/** At most this many tier requests open in a minute, across all agent names. */
export const MAX_TIER_REQUESTS_PER_MINUTE = 10;
const MINUTE_MS = 60_000;
export const TIER_REQUEST_REFUSED = "refused: too many tier requests are waiting; ask again later.";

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

/** Whether one more tier request may ask the user now: names cost nothing, so the limits span them all. */
function tierRequestLimiter(gateway: AgentGateway): () => boolean {
  let opened: number[] = [];
  return () => {
    const now = gateway.deps.now();
    opened = opened.filter((at) => now - at < MINUTE_MS);
    const waiting = gateway.deps.approvals.list().filter((r) => r.kind === "tier_upgrade").length;
    if (waiting >= MAX_PENDING_TIER_REQUESTS || opened.length >= MAX_TIER_REQUESTS_PER_MINUTE) return false;
    opened.push(now);
    return true;
  };
}

export function sessionMethods(deps: SessionMethodDeps): GatewayMethod[] {
  const { gateway } = deps;
  const mayRequestTier = tierRequestLimiter(gateway);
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
        let refused = false;
        if (isAgentTier(requested) && tierRank(requested) > tierRank(session.tier) && !session.tierUpgradePending) {
          if (mayRequestTier()) requestTier(deps, session, requested);
          else refused = true;
        }
        return {
          agentName: session.name,
          agentId: session.key,
          grantedTier: session.tier,
          tierUpgradePending: session.tierUpgradePending,
          apiVersion: BRIDGE_API_VERSION,
          platform: gateway.deps.platform,
          nativeDesktopControl: gateway.deps.nativeAvailable(),
          capabilities: allowedMethods(session.tier),
          ...(refused ? { tierRequest: TIER_REQUEST_REFUSED } : {}),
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
