// An agent gateway over a fake engine, the real approval queue and bridge settings the test edits.

import { vi } from "vitest";
import { browserTimers } from "../common/clock";
import { AgentApprovalQueue } from "../bridge/agentApprovalQueue";
import { AgentGateway, type GatewayMethod } from "../bridge/agentGateway";
import { DEFAULT_SETTINGS, type AgentBridgeSettings } from "../settings/settingsRecord";
import { fakeEngine } from "./fakeWorkflowEngine";

export function testGateway(
  overrides: Partial<AgentBridgeSettings> = {},
  methods: readonly GatewayMethod[] = [],
  options: { native?: boolean } = {},
) {
  const settings: AgentBridgeSettings = { ...DEFAULT_SETTINGS.agentBridge, enabled: true, grants: {}, ...overrides };
  const approvals = new AgentApprovalQueue({ now: () => Date.now(), timers: browserTimers });
  const fake = fakeEngine();
  const notify = vi.fn();
  const gateway = new AgentGateway(
    {
      platform: options.native ? "windows" : "desktop-non-windows",
      nativeAvailable: () => options.native === true,
      settings: () => settings,
      notify,
      approvals,
      engine: fake.engine,
      now: () => Date.now(),
      timers: browserTimers,
    },
    methods,
  );
  return { gateway, approvals, settings, fake, notify };
}
