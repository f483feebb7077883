// A skill an agent queued runs, once the queue starts it, as that agent's run: the gateway and the
// queue share one record of agents' runs, so the auto-approve, the journal's attribution and the
// run_complete event see the agent from the run's first moment.

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { browserTimers } from "../common/clock";
import { AgentRunRegistry } from "../missions/agentRuns";
import { MissionQueueService } from "../missions/queue/missionQueueService";
import type { RunTrace } from "../plan/run";
import { MemoryStorage } from "../testing/fakeNative";
import { fakeEngine } from "../testing/fakeWorkflowEngine";
import { AgentApprovalQueue } from "./agentApprovalQueue";
import { AgentGateway } from "./agentGateway";
import { DEFAULT_SETTINGS } from "../settings/settingsRecord";

beforeEach(() => void vi.useFakeTimers({ now: 1_700_000_000_000 }));
afterEach(() => void vi.useRealTimers());

describe("a queued skill of an agent", () => {
  it("starts as the agent's run, and finishes as one", async () => {
    const agentRuns = new AgentRunRegistry();
    const fake = fakeEngine();
    const gateway = new AgentGateway({
      platform: "desktop-non-windows",
      nativeAvailable: () => false,
      settings: () => ({ ...DEFAULT_SETTINGS.agentBridge, enabled: true }),
      notify: vi.fn(),
      approvals: new AgentApprovalQueue({ now: () => Date.now(), timers: browserTimers }),
      engine: fake.engine,
      agentRuns,
      now: () => Date.now(),
      timers: browserTimers,
    });
    gateway.start();
    const seenAtStart: boolean[] = [];
    const queue = new MissionQueueService({
      storage: () => new MemoryStorage(),
      timers: browserTimers,
      now: () => Date.now(),
      random: Math.random,
      runtime: {
        engineBusy: () => false,
        subscribeRunComplete: (listener) => fake.engine.subscribeRunComplete(listener),
        startPlan: () => undefined,
        macros: { loadAll: () => [], toPlan: () => ({ id: "m", goal: "", chatId: "", phases: [] }) },
        startSkill: async (_skillId, _values, beforeStart) => {
          beforeStart?.("skill_run_1");
          // The engine's first pause comes while the start is still under way.
          seenAtStart.push(gateway.isAgentRun("skill_run_1"));
          return "skill_run_1";
        },
        markAgentRun: (planId, agentName) => agentRuns.mark(planId, agentName),
        notify: vi.fn(),
      },
    });
    queue.enqueueSkill("skill_report", "Report", {}, { agentName: "Bot" });
    queue.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(seenAtStart).toEqual([true]);
    expect(gateway.attributionFor("skill_run_1")).toBe("Bot");
    fake.completeRun({ planId: "skill_run_1", outcome: "completed", steps: [] } as unknown as RunTrace);
    const complete = gateway.records.eventsSince(0).events.find((e) => e.topic === "run_complete");
    expect(complete?.data).toMatchObject({ planId: "skill_run_1", startedBy: "Bot" });
  });
});
