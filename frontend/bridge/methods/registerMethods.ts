// Every method of the bridge's table on one gateway, each group from its own file.

import type { AgentGateway, GatewayMethod } from "../agentGateway";
import { actionMethods } from "./actionMethods";
import { dataMethods } from "./dataMethods";
import { gatewayStateMethods } from "./gatewayStateMethods";
import type { AgentBridgeMethodDeps } from "./methodDeps";
import { desktopKit } from "./methodKit";
import { planMethods } from "./planMethods";
import { runMethods } from "./runMethods";
import { sessionMethods } from "./sessionMethods";
import { skillMethods } from "./skillMethods";
import { windowMethods } from "./windowMethods";
import { workspaceMethods } from "./workspaceMethods";

export type { AgentBridgeMethodDeps } from "./methodDeps";

export function agentBridgeMethods(gateway: AgentGateway, deps: AgentBridgeMethodDeps): GatewayMethod[] {
  const kit = desktopKit(gateway, deps);
  return [
    ...sessionMethods({ gateway, writeGrant: deps.writeGrant }),
    ...gatewayStateMethods(gateway),
    ...windowMethods(kit),
    ...actionMethods(kit),
    ...runMethods(kit),
    ...planMethods(kit),
    ...skillMethods(kit),
    ...dataMethods(deps),
    ...workspaceMethods(deps),
  ];
}

export function registerAgentBridgeMethods(gateway: AgentGateway, deps: AgentBridgeMethodDeps): void {
  for (const method of agentBridgeMethods(gateway, deps)) gateway.register(method);
}
