import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { MultiWindowMissionPlan } from "../../plan/planTypes";
import { methodsKit } from "../../testing/bridgeMethodsKit";

afterEach(() => void vi.useRealTimers());

function agentPlan(steps: { action: string; params: Record<string, unknown> }[]) {
  return {
    id: "borrowed_id",
    goal: "Write a note",
    phases: [{ id: "p", label: "Note", targetApplication: { type: "window_title", value: "Editor" }, steps }],
  };
}

const harmless = () =>
  agentPlan([{ action: "type", params: { windowId: "native_65538", text: "x", __dialogBound: true } }]);

describe("running an agent's plan", () => {
  beforeEach(() => void vi.useFakeTimers({ now: 5000 }));

  it("runs a cleaned copy under a fresh id, attributed to the agent", async () => {
    const kit = methodsKit();
    const sent = harmless();
    const first = await kit.call("plan.run", { plan: sent });
    const second = await kit.call("plan.run", { plan: JSON.stringify(sent) });
    expect(first.result).toEqual({ started: true, planId: "agent_5000_1", goal: "Write a note" });
    expect(second.result).toMatchObject({ planId: "agent_5000_2" });
    const started = vi.mocked(kit.fake.engine.loadPlanAndStart).mock.calls[0][0];
    expect(started.metadata).toEqual({ startedBy: { kind: "agent", agentName: "bot" } });
    expect(started.phases[0].steps[0].params).not.toHaveProperty("__dialogBound");
    expect(sent.phases[0].steps[0].params).toHaveProperty("__dialogBound");
    expect(kit.gateway.attributionFor("agent_5000_1")).toBe("bot");
    expect(kit.deps.plans.recordInHistory).toHaveBeenCalledTimes(2);
    expect(kit.gateway.sessions.get("bot")!.counters.runsStarted).toBe(2);
  });

  it("queues when the engine is busy and the agent asked to, after the user approved a send", async () => {
    const kit = methodsKit();
    kit.fake.set({ status: "running", plan: { id: "plan_user", goal: "", chatId: "", phases: [] } });
    const plan = agentPlan([{ action: "click", params: { windowId: "native_65540", target: "Send" } }]);
    expect((await kit.call("plan.run", { plan })).error).toMatchObject({
      message: "The engine is running (plan plan_user). Retry after it finishes, or pass queue=true.",
      data: { code: "engine_busy", startedBy: null },
    });
    expect(kit.approvals.count()).toBe(0);
    const asked = await kit.call("plan.run", { plan, queue: true }, "bot", { approvalWaitMs: 0 });
    const [request] = kit.approvals.list();
    expect(request).toMatchObject({
      kind: "run",
      summary: "run plan “Write a note” (1 consequential step)",
      details: ['send: phase 1 step 1 (click): target "Send" matched send pattern ("Send")'],
    });
    const waiting = kit.call("approval.wait", { approvalId: asked.error!.data.approvalId });
    kit.approvals.decide(request.id, true);
    const answer = (await waiting).result!;
    expect(answer).toEqual({ queued: true, queueItemId: "queue_1", planId: expect.stringMatching(/^agent_5000_\d+$/) });
    expect(vi.mocked(kit.deps.queue.enqueuePlan).mock.calls[0][0].id).toBe(answer.planId);
    expect(kit.deps.queue.start).toHaveBeenCalled();
    // The queue marks the run it starts for the item; the plan's own id stays unmarked, so the
    // user's later Start of that plan is the user's.
    expect(vi.mocked(kit.deps.queue.enqueuePlan).mock.calls[0][1]).toBe("bot");
    expect(kit.gateway.isAgentRun(answer.planId as string)).toBe(false);
    expect(kit.fake.engine.loadPlanAndStart).not.toHaveBeenCalled();
  });

  it.each<[unknown, string, string]>([
    ["{nope", "plan_invalid", "plan is a string but not valid JSON"],
    [[1], "invalid_params", "plan must be a MultiWindowMissionPlan object"],
    [
      agentPlan([{ action: "click", params: {} }]),
      "plan_invalid",
      "Plan has 1 step parameter issue(s); nothing was run.",
    ],
    [
      { goal: "x", phases: [] },
      "plan_invalid",
      "Agent plan returned an empty plan (0 phase(s), 0 step(s) — nothing would run).",
    ],
  ])("refuses %j with %s", async (plan, code, message) => {
    const kit = methodsKit();
    expect((await kit.call("plan.run", { plan })).error).toMatchObject({ message, data: { code } });
    expect(kit.fake.engine.loadPlanAndStart).not.toHaveBeenCalled();
  });

  it("validates without running, flagging what would ask", async () => {
    const kit = methodsKit();
    const plan = agentPlan([
      { action: "keys", params: { windowId: "native_65538", keys: ["enter"] } },
      { action: "click", params: {} },
    ]);
    const { result } = await kit.call("plan.validate", { plan }, "bot");
    expect(result).toMatchObject({
      valid: false,
      runnableError: null,
      consequentialSteps: [
        { phaseIndex: 0, stepIndex: 0, action: "keys", category: "submit" },
        { phaseIndex: 0, stepIndex: 1, action: "click", category: "checked_at_run" },
      ],
    });
    expect((result!.issues as unknown[]).length).toBe(1);
    expect((result!.normalizedPlan as MultiWindowMissionPlan).chatId).toBe("agent-bridge");
    // The autonomous tier lets a bare Enter pass, but what it presses is still read when it runs.
    expect((await kit.call("plan.validate", { plan }, "auto")).result!.consequentialSteps).toEqual([
      expect.objectContaining({ stepIndex: 0, category: "checked_at_run" }),
      expect.objectContaining({ stepIndex: 1, category: "checked_at_run" }),
    ]);
    expect(kit.fake.engine.loadPlanAndStart).not.toHaveBeenCalled();
  });
});

describe("compiling plans from goals", () => {
  it("stops at the day's cap and passes again after local midnight", async () => {
    vi.useFakeTimers({ now: new Date(2026, 11, 16, 23, 59, 0) });
    const kit = methodsKit({ maxCompilesPerDay: 2 });
    expect((await kit.call("plan.compile", { goal: "a" })).result).toMatchObject({
      executionTarget: { kind: "host" },
      compilesToday: 1,
    });
    expect(kit.deps.plans.compile).toHaveBeenCalledWith("a", { kind: "host" });
    vi.mocked(kit.deps.plans.compile).mockRejectedValueOnce(new Error("model down"));
    expect((await kit.call("plan.compile", { goal: "b" })).error?.data.code).toBe("internal_error");
    expect((await kit.call("plan.compile", { goal: "c" })).error).toMatchObject({
      message: "bot reached today's plan.compile budget (2). The user can raise it in Settings → Agent Bridge.",
      data: { code: "rate_limited", cap: 2 },
    });
    vi.setSystemTime(new Date(2026, 11, 17, 0, 0, 1));
    expect((await kit.call("plan.compile", { goal: "d" })).result).toMatchObject({ compilesToday: 1 });
  });

  it("starts the named workspace first and compiles for it", async () => {
    vi.useFakeTimers({ now: 5000 });
    const kit = methodsKit();
    const brief = { id: "env_1", name: "Research", state: "stopped", tier: "standard", pages: 0, primary: null };
    const ensureStarted = vi.fn(async () => ({ ...brief, state: "ready" }));
    kit.deps.workspaces = { list: () => [brief], ensureStarted };
    const { result } = await kit.call("plan.compile", { goal: "a", environment: "research" });
    expect(ensureStarted).toHaveBeenCalledWith("env_1");
    expect(kit.deps.plans.compile).toHaveBeenCalledWith("a", { kind: "environment", environmentId: "env_1" });
    expect(result).toMatchObject({
      executionTarget: { kind: "environment", environmentId: "env_1", name: "Research" },
    });
    expect((await kit.call("environment.start", { environment: "Lab" })).error).toMatchObject({
      message: 'No Private Workspace "Lab".',
      data: { code: "not_found", candidates: [{ id: "env_1", name: "Research", state: "stopped" }] },
    });
  });
});
