import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { MultiWindowMissionPlan } from "../../plan/planTypes";
import type { PauseKind, WorkflowEngineState } from "../../plan/run";
import { methodsKit } from "../../testing/bridgeMethodsKit";

beforeEach(() => void vi.useFakeTimers({ now: 5000 }));
afterEach(() => void vi.useRealTimers());

function plan(sendInPhase = false): MultiWindowMissionPlan {
  return {
    id: "agent_1_1",
    goal: "Mail the report",
    chatId: "agent-bridge",
    phases: [
      {
        id: "ph1",
        label: "Write",
        targetApplication: { type: "window_title", value: "Mail" },
        failurePolicy: "ask_user",
        steps: [
          { id: "s1", action: "type", params: { text: "report" } },
          ...(sendInPhase ? [{ id: "s2", action: "click", params: { target: "Send" } }] : []),
        ],
      },
    ],
  };
}

function paused(pauseKind: PauseKind, extra: Partial<WorkflowEngineState> = {}): Partial<WorkflowEngineState> {
  return { status: "approval_needed", plan: plan(), pauseKind, currentPhaseIndex: 0, currentStepIndex: 0, ...extra };
}

describe("approving a paused run", () => {
  it.each<[string, string | null, Partial<WorkflowEngineState>, string, string]>([
    [
      "bot",
      "bot",
      paused("phase_gate"),
      "tier_insufficient",
      "Approving a paused run needs the autonomous tier; otherwise a human approves in Halyx.",
    ],
    [
      "auto",
      "auto",
      paused("shell_command"),
      "approval_required_in_app",
      "A command step waits for the human to approve its exact command. Agents can never approve this.",
    ],
    [
      "auto",
      "auto",
      paused("credential_takeover"),
      "approval_required_in_app",
      "A step waits for the human to type a credential. Agents can never approve this.",
    ],
    [
      "auto",
      "auto",
      paused("dialog", {
        pendingDialog: { stepId: "s1", title: "Save As", kind: "modal", controls: [], windowId: "native_1" },
      }),
      "approval_required_in_app",
      'A dialog ("Save As") needs the human. Agents can never approve this.',
    ],
    [
      "auto",
      "Other Bot",
      paused("phase_gate"),
      "approval_required_in_app",
      "This run was started by another agent; only the human can approve it.",
    ],
    [
      "auto",
      null,
      paused("phase_gate"),
      "approval_required_in_app",
      "This run was not started through the bridge; only the human can approve it.",
    ],
    [
      "auto",
      "auto",
      paused("phase_gate", { plan: plan(true) }),
      "approval_required_in_app",
      "The pending phase contains consequential steps; only the human can approve it in Halyx.",
    ],
  ])("%s on a run started by %s → %s", async (agent, startedBy, state, code, message) => {
    const kit = methodsKit();
    kit.fake.set(state);
    if (startedBy) kit.gateway.markAgentRun("agent_1_1", startedBy);
    const answer = await kit.call("run.control", { op: "approve" }, agent);
    expect(answer.error).toMatchObject({ message, data: { code } });
    expect(kit.fake.engine.approve).not.toHaveBeenCalled();
  });

  it("lets an autonomous agent approve a harmless phase of its own run, and says so in the status", async () => {
    const kit = methodsKit();
    kit.fake.set(paused("phase_gate"));
    kit.gateway.markAgentRun("agent_1_1", "Auto");
    const status = await kit.call("run.status", {}, "auto");
    expect(status.result).toMatchObject({
      status: "approval_needed",
      startedBy: "Auto",
      pendingApproval: { kind: "phase_start", agentMayApprove: true, consequentialSteps: [] },
      phase: { index: 0, count: 1, id: "ph1", label: "Write" },
      step: { index: 0, count: 1, action: "type" },
    });
    expect((await kit.call("run.status", {}, "bot")).result!.pendingApproval).toMatchObject({ agentMayApprove: false });
    expect((await kit.call("run.control", { op: "approve" }, "auto")).result).toEqual({
      ok: true,
      op: "approve",
      status: "approval_needed",
      planId: "agent_1_1",
    });
    expect(kit.fake.engine.approve).toHaveBeenCalledOnce();
  });
});

describe("controlling a run", () => {
  it.each<[string, Partial<WorkflowEngineState>, string, string]>([
    ["pause", { status: "idle", plan: plan() }, "no_active_run", "No active run (engine is idle)."],
    ["stop", { status: "running", plan: null }, "no_active_run", "No active run (engine is running)."],
    ["pause", paused("phase_gate"), "invalid_request", "Can only pause a running run (engine is approval_needed)."],
    [
      "resume",
      { status: "running", plan: plan() },
      "invalid_request",
      "Can only resume a paused run (engine is running).",
    ],
    [
      "retry",
      paused("phase_gate"),
      "invalid_request",
      "retry applies only while paused on a failed step (engine is approval_needed).",
    ],
    [
      "reboot",
      { status: "running", plan: plan() },
      "invalid_params",
      "op must be one of stop | pause | resume | retry | skip_step | skip_phase | approve",
    ],
  ])("%s with the engine %j → %s", async (op, state, code, message) => {
    const kit = methodsKit();
    kit.fake.set(state);
    expect((await kit.call("run.control", { op })).error).toMatchObject({ message, data: { code } });
  });

  it("runs the operation the state allows", async () => {
    const kit = methodsKit();
    kit.fake.set(paused("step_failure", { approvalForFailedStep: true }));
    expect((await kit.call("run.control", { op: "skip_step" })).result).toMatchObject({ ok: true, op: "skip_step" });
    expect(kit.fake.engine.skipFailedStepAndContinue).toHaveBeenCalledOnce();
    kit.fake.set({ status: "paused", pauseKind: undefined });
    await kit.call("run.control", { op: "resume" });
    expect(kit.fake.engine.start).toHaveBeenCalledOnce();
  });
});

describe("events about runs", () => {
  it("describe the pause and summarise the finished run", async () => {
    const kit = methodsKit();
    kit.gateway.start();
    kit.fake.set({ status: "running", plan: plan() });
    kit.fake.set(paused("shell_command"));
    kit.fake.completeRun({
      planId: "agent_1_1",
      runId: "run_1",
      startedAt: 1000,
      finishedAt: 4000,
      outcome: "failed",
      steps: [
        {
          phaseId: "ph1",
          stepId: "s1",
          action: "type",
          runtimeParams: {},
          attempts: 2,
          success: false,
          elapsedMs: 5,
          verified: false,
        },
      ],
      captureStats: { attempted: 0, byKind: {}, charsGathered: 0, keysStored: [], keysConsumed: [] },
    });
    const { events } = (await kit.call("events.poll", { since: 0, timeoutMs: 0 })).result as {
      events: { topic: string; data: Record<string, unknown> }[];
    };
    expect(events.find((e) => e.topic === "approval_needed")!.data.pending).toMatchObject({
      kind: "shell_command",
      reason: "A command step waits for the human to approve its exact command.",
      agentMayApprove: false,
    });
    expect(events.find((e) => e.topic === "run_complete")!.data.summary).toEqual({
      planId: "agent_1_1",
      outcome: "failed",
      startedAt: 1000,
      finishedAt: 4000,
      durationMs: 3000,
      steps: 1,
      stepsFailed: 1,
      stepsRepaired: 0,
      verdicts: { verified: 0, failed: 1, unverifiable: 0 },
      failedSteps: [{ phaseId: "ph1", stepId: "s1", action: "type", attempts: 2 }],
      captureStats: { attempted: 0, charsGathered: 0, keysStored: [] },
    });
  });
});

describe("a finished run's verdicts", () => {
  const step = (stepId: string, verified?: boolean) => ({
    phaseId: "ph1",
    stepId,
    action: "type",
    runtimeParams: {},
    attempts: 1,
    success: true,
    elapsedMs: 5,
    ...(verified === undefined ? {} : { verified }),
  });
  const ids = ["s1", "s2", "s3", "s4", "s5", "s6"];

  it.each(["run.status", "run.wait"])(
    "%s answers the run summary's counts at the top and in the outcome",
    async (method) => {
      const kit = methodsKit();
      kit.gateway.start();
      kit.fake.set({ status: "running", plan: plan() });
      // The engine's live trace saw one step verified; the run's summary (verified after the steps) four.
      const live = ids.map((id, i) => step(id, i === 0 ? true : undefined));
      const summary = ids.map((id, i) => step(id, i < 4 ? true : undefined));
      kit.fake.completeRun({
        planId: "agent_1_1",
        runId: "run_1",
        startedAt: 1000,
        finishedAt: 4000,
        outcome: "completed",
        steps: summary,
        captureStats: { attempted: 0, byKind: {}, charsGathered: 0, keysStored: [], keysConsumed: [] },
      });
      kit.fake.set({ status: "completed", trace: live });
      const answer = (await kit.call(method, { planId: "agent_1_1", timeoutMs: 1000 })).result as {
        verdicts: unknown;
        outcome: { verdicts: unknown };
        finishedRun?: { verdicts: unknown };
      };
      const counts = { verified: 4, failed: 0, unverifiable: 2 };
      expect(answer.verdicts).toEqual(counts);
      expect(answer.outcome.verdicts).toEqual(counts);
      if (method === "run.wait") expect(answer.finishedRun!.verdicts).toEqual(counts);
    },
  );

  it("counts the live trace while the run is under way", async () => {
    const kit = methodsKit();
    kit.fake.set({ status: "running", plan: plan(), trace: [step("s1", true), step("s2")] });
    expect((await kit.call("run.status", {})).result).toMatchObject({
      verdicts: { verified: 1, failed: 0, unverifiable: 1 },
      outcome: null,
    });
  });
});

describe("resuming a paused run", () => {
  it("answers the status the resume led to, once the engine left paused", async () => {
    const kit = methodsKit();
    kit.gateway.start();
    kit.fake.set({ status: "paused", plan: plan() });
    // The engine prepares the run's windows before it runs again; start settles only with the run.
    kit.fake.engine.start.mockImplementation(
      () => new Promise<void>(() => void Promise.resolve().then(() => kit.fake.set({ status: "running" }))),
    );
    expect((await kit.call("run.control", { op: "resume" })).result).toEqual({
      ok: true,
      op: "resume",
      status: "running",
      planId: "agent_1_1",
    });
  });

  it("answers at once when start gave up without leaving paused", async () => {
    const kit = methodsKit();
    kit.fake.set({ status: "paused", plan: plan() });
    kit.fake.engine.start.mockImplementation(async () => {});
    expect((await kit.call("run.control", { op: "resume" })).result).toMatchObject({ status: "paused" });
  });
});
