// Methods over the gateway's own records: the agents that used the bridge, the event stream
// agents long-poll, and the wait for an earlier approval.

import type { AgentGateway, GatewayMethod } from "../agentGateway";
import { EVENT_TOPICS } from "../agentBridgeMethods";
import { AgentGatewayError } from "../gatewayErrors";
import { clampInteger } from "./paramClamps";

const TOPICS: ReadonlySet<string> = new Set(EVENT_TOPICS);

export function gatewayStateMethods(gateway: AgentGateway): GatewayMethod[] {
  const { timers } = gateway.deps;
  return [
    {
      method: "agents.list",
      tier: "observe",
      handler: async () => ({ agents: gateway.listSessions(), activity: gateway.listActivity(50) }),
    },
    {
      method: "events.poll",
      tier: "observe",
      handler: async (params) => {
        const since = Math.max(0, clampInteger(params.since, 0, Number.MAX_SAFE_INTEGER, 0));
        const timeoutMs = clampInteger(params.timeoutMs, 0, 120000, 25000);
        const wanted = Array.isArray(params.topics)
          ? params.topics.filter((t): t is string => typeof t === "string" && TOPICS.has(t))
          : [];
        const read = () => {
          const found = gateway.records.eventsSince(since);
          const events = wanted.length ? found.events.filter((e) => wanted.includes(e.topic)) : found.events;
          return { ...found, events };
        };
        const deadline = gateway.deps.now() + timeoutMs;
        let result = read();
        while (result.events.length === 0 && gateway.deps.now() < deadline) {
          await gateway.records.nextEvent(deadline - gateway.deps.now(), timers);
          result = read();
        }
        const next = result.events.length
          ? result.events[result.events.length - 1].seq
          : Math.max(since, result.lastSeq);
        return { events: result.events, next, dropped: result.dropped };
      },
    },
    {
      method: "approval.wait",
      tier: "act",
      handler: async (params, { session }) => {
        const id = typeof params.approvalId === "string" ? params.approvalId.trim() : "";
        if (!id) throw new AgentGatewayError("invalid_params", "approvalId is required");
        const job = gateway.gate.job(id, session.key);
        if (!job)
          throw new AgentGatewayError(
            "not_found",
            `No pending approval ${id} for ${session.name} (it may have been settled more than 10 minutes ago).`,
          );
        const waitMs = clampInteger(params.timeoutMs, 1000, 600000, 60000);
        return gateway.gate.waitForJob(id, job, waitMs, "earlier request");
      },
    },
  ];
}
