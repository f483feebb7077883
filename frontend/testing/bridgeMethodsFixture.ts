// The agent gateway with every bridge method over the real desktop automation service on the
// installed native door (the command host's simulated desktop). Runs, skills and records are not
// what these suites drive: the engine is the fake one at rest and the rest is empty.

import { vi } from "vitest";
import { type TimerApi, systemClock } from "../common/clock";
import { AgentApprovalQueue } from "../bridge/agentApprovalQueue";
import { agentRunActor } from "../bridge/agentDispatchGate";
import { AgentGateway } from "../bridge/agentGateway";
import { bridgeDesktop } from "../bridge/agentBridgeHostDeps";
import { registerAgentBridgeMethods } from "../bridge/methods/registerMethods";
import { DEFAULT_SETTINGS, type AgentBridgeSettings } from "../settings/settingsRecord";
import { invoke } from "../shell/native";
import { settlingTimers } from "./clearableTimers";
import { instantDoorDesktop } from "./doorDesktop";
import { fakeEngine } from "./fakeWorkflowEngine";

/** `timers` hold the approvals' deadlines and the answered jobs' keeping (a suite may fire or drop them). */
export function doorBridgeGateway(grants: Record<string, string>, timers: TimerApi = settlingTimers()) {
  const settings: AgentBridgeSettings = { ...DEFAULT_SETTINGS.agentBridge, enabled: true, grants };
  const { desktop } = instantDoorDesktop();
  const approvals = new AgentApprovalQueue({ now: systemClock.now, timers });
  const { engine } = fakeEngine();
  const gateway = new AgentGateway({
    platform: "windows",
    nativeAvailable: () => true,
    settings: () => settings,
    notify: vi.fn(),
    approvals,
    engine,
    now: systemClock.now,
    timers,
  });
  registerAgentBridgeMethods(gateway, {
    writeGrant: (key, tier) => void (settings.grants[key] = tier),
    desktop: bridgeDesktop({ desktop, invoke }),
    engine,
    skills: { list: () => [], get: () => undefined, bind: (s) => s.plan, run: async (s) => s.plan.id },
    plans: {
      compile: async () => {
        throw new Error("no planning model here");
      },
      recordInHistory: () => undefined,
    },
    queue: {
      enqueuePlan: () => ({ id: "" }),
      enqueueSkill: () => ({ id: "" }),
      start: () => undefined,
      pendingCount: () => 0,
    },
    journal: { list: () => [] },
    verdicts: { rollup: (runId) => ({ runId, total: 0, pass: 0, fail: 0, inconclusive: 0, skipped: 0 }) },
    artifacts: { forPlan: () => [], all: () => [] },
    vault: { list: () => [], get: () => undefined },
  });
  gateway.start();
  // Who each step of a run acts for, as the app's engine asks it: the agent of a run marked as its own.
  return { gateway, approvals, desktop, settings, runActor: agentRunActor(gateway) };
}
