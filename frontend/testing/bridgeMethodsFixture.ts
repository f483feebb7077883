// The agent gateway with every bridge method over the real desktop automation service on the
// installed native door (the command host's simulated desktop). Runs, skills and records are not
// what these suites drive: the engine is the fake one at rest and the rest is empty.

import { vi } from "vitest";
import { browserTimers, systemClock } from "../common/clock";
import { AgentApprovalQueue } from "../bridge/agentApprovalQueue";
import { AgentGateway } from "../bridge/agentGateway";
import { bridgeDesktop } from "../bridge/methods/bridgeDesktop";
import { registerAgentBridgeMethods } from "../bridge/methods/registerMethods";
import { DesktopAutomationService } from "../desktop/desktopAutomationService";
import { RunWaitService } from "../plan/runWaitService";
import { DEFAULT_SETTINGS, type AgentBridgeSettings } from "../settings/settingsRecord";
import { invoke, isDesktopShellRuntime, loadStore } from "../shell/native";
import { DesktopWorldModelService } from "../worldModel/desktopWorldModelService";
import { nativeDesktopDoor } from "./doorDesktop";
import { fakeEngine } from "./fakeWorkflowEngine";

/** The desktop's own waits cost nothing: the host runs the desktop on a virtual clock. */
const instantTimers = {
  setTimeout: (cb: () => void) => setTimeout(cb, 0),
  clearTimeout: (h: unknown) => clearTimeout(h as never),
};

export function doorBridgeGateway(grants: Record<string, string>) {
  const settings: AgentBridgeSettings = { ...DEFAULT_SETTINGS.agentBridge, enabled: true, grants };
  const world = new DesktopWorldModelService({
    isShell: isDesktopShellRuntime,
    openStore: (path, options) => loadStore(path, options),
    storage: () => undefined,
    clock: systemClock,
    timers: instantTimers,
  });
  const desktop = new DesktopAutomationService({
    door: nativeDesktopDoor,
    clock: systemClock,
    timers: instantTimers,
    runWait: new RunWaitService({ ...systemClock, ...instantTimers }, console),
    world,
    settings: () => ({ browserAutomation: { cdpEnabled: false, port: 9222 }, automation: { visionClick: false } }),
  });
  const approvals = new AgentApprovalQueue({ now: systemClock.now, timers: browserTimers });
  const { engine } = fakeEngine();
  const gateway = new AgentGateway({
    platform: "windows",
    nativeAvailable: () => true,
    settings: () => settings,
    notify: vi.fn(),
    approvals,
    engine,
    now: systemClock.now,
    timers: browserTimers,
  });
  registerAgentBridgeMethods(gateway, {
    writeGrant: (key, tier) => void (settings.grants[key] = tier),
    desktop: bridgeDesktop(desktop, invoke),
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
  return { gateway, approvals, desktop, settings };
}
