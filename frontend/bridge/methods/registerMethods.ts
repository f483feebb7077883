// Every method of the bridge's table on one gateway, each group from its own file.

import type { AgentGateway, GatewayMethod } from "../agentGateway";
import { gatewayStateMethods } from "./gatewayStateMethods";
import type { AgentBridgeMethodDeps } from "./methodDeps";
import { sessionMethods } from "./sessionMethods";

export type { AgentBridgeMethodDeps } from "./methodDeps";

export function agentBridgeMethods(gateway: AgentGateway, deps: AgentBridgeMethodDeps): GatewayMethod[] {
  return [...sessionMethods({ gateway, writeGrant: deps.writeGrant }), ...gatewayStateMethods(gateway)];
}

export function registerAgentBridgeMethods(gateway: AgentGateway, deps: AgentBridgeMethodDeps): void {
  for (const method of agentBridgeMethods(gateway, deps)) gateway.register(method);
}
