import { describe, expect, it } from "vitest";
import type { MultiWindowMissionPlan } from "../plan/planTypes";
import { MemoryStorage } from "../testing/fakeNative";
import { ProceduralMemoryService } from "./proceduralMemoryService";
import { type OutcomeTrace, RunOutcomeRecorder, taskTypeOf } from "./runOutcomeRecorder";

function makePlan(overrides: Partial<MultiWindowMissionPlan> = {}): MultiWindowMissionPlan {
  return {
    id: "plan_1",
    goal: "Reconcile the ledger totals",
    chatId: "c",
    phases: [
      {
        id: "ph1",
        label: "Billing",
        targetApplication: { type: "executable", value: "billing.exe" },
        failurePolicy: "abort",
        steps: [
          { id: "s1", action: "type", params: { text: "{{captured.total}}" } },
          { id: "s2", action: "type", params: { text: "{{vault.pw}}", secretRef: "vault.pw" } },
        ],
      },
      {
        id: "ph2",
        label: "",
        targetApplication: { type: "any_matching", value: "Tracked window" },
        failurePolicy: "abort",
        steps: [{ id: "s3", action: "click", params: { target: "Save button" } }],
      },
    ],
    ...overrides,
  };
}

/** The trace as the engine builds it: runtime params hold the substituted values. */
function makeTrace(overrides: Partial<OutcomeTrace> = {}): OutcomeTrace {
  const step = (stepId: string, phaseId: string, action: string, runtimeParams: object) => ({
    stepId,
    phaseId,
    action,
    runtimeParams,
    success: true,
    verification: { verdict: "verified" },
  });
  return {
    planId: "plan_1",
    outcome: "completed",
    steps: [
      step("s1", "ph1", "type", { text: "1234.56" }),
      step("s2", "ph1", "type", { text: "hunter2", secretRef: "vault.pw" }),
      step("s3", "ph2", "click", { target: "Save button" }),
    ],
    ...overrides,
  } as OutcomeTrace;
}

function makeRecorder(plan: MultiWindowMissionPlan | null = makePlan(), lookup?: (id: string) => string | null) {
  const storage = new MemoryStorage();
  const memory = new ProceduralMemoryService({ storage: () => storage, clock: { now: () => 5000 } });
  const listeners: ((trace: OutcomeTrace) => void)[] = [];
  const recorder = new RunOutcomeRecorder(memory);
  const subscribe = (listener: (trace: OutcomeTrace) => void) => {
    listeners.push(listener);
    return () => void listeners.splice(listeners.indexOf(listener), 1);
  };
  recorder.init(subscribe, () => plan, lookup);
  const finish = (trace: OutcomeTrace) => listeners.forEach((listener) => listener(trace));
  return { memory, storage, recorder, listeners, finish, subscribe };
}

describe("the run-outcome recorder", () => {
  it("stores the plan's unsubstituted params, with a secret's text blanked", () => {
    const { memory, storage, finish } = makeRecorder();
    finish(makeTrace());
    const [learnt] = memory.listAll();
    expect(learnt).toMatchObject({
      id: "run_billing.exe::reconcile",
      applicationId: "billing.exe",
      taskType: "reconcile",
      successCount: 1,
    });
    expect(learnt.steps).toEqual([
      { order: 1, description: "type @ Billing", actionType: "type", actionParams: { text: "{{captured.total}}" } },
      {
        order: 2,
        description: "type @ Billing",
        actionType: "type",
        actionParams: { text: "", masked: true, secretRef: "vault.pw" },
      },
      { order: 3, description: "click @ ph2", actionType: "click", actionParams: { target: "Save button" } },
    ]);
    const everything = JSON.stringify(storage.getItem("corvanthe_halyx_procedural_memory_v1")) + memory.exportJson();
    for (const secret of ["1234.56", "hunter2"]) expect(everything).not.toContain(secret);
  });

  it.each([
    ["a completed run", {}, 1, 0],
    ["a failed run", { outcome: "failed" }, 0, 1],
    ["a completed run with a failed verification", "verification", 0, 1],
    ["a completed run with an unsuccessful step", "success", 0, 1],
  ])("counts %s", (_name, change, successes, failures) => {
    const { memory, finish } = makeRecorder();
    const trace = makeTrace(typeof change === "object" ? (change as Partial<OutcomeTrace>) : {});
    if (change === "verification") trace.steps[2].verification = { verdict: "failed" };
    if (change === "success") trace.steps[0].success = false;
    finish(trace);
    expect(memory.listAll()[0]).toMatchObject({ successCount: successes, failureCount: failures });
  });

  it.each([
    [
      "the recording's program",
      { sourceRecordingId: "rec_1" },
      (id: string) => (id === "rec_1" ? "Mail" : null),
      "Mail",
    ],
    ["the first phase without a known recording", { sourceRecordingId: "rec_2" }, () => null, "billing.exe"],
    ["the first phase", {}, undefined, "billing.exe"],
  ])("names the application after %s", (_name, metadata, lookup, expected) => {
    const { memory, finish } = makeRecorder(makePlan({ metadata }), lookup);
    finish(makeTrace());
    expect(memory.listAll()[0].applicationId).toBe(expected);
  });

  it("falls back to desktop, and records a workspace run apart with its drivers", () => {
    const plan = makePlan();
    plan.phases[0].targetApplication.value = " ";
    const { memory, finish } = makeRecorder(plan);
    const trace = makeTrace({ defaultExecutionTarget: { kind: "environment", environmentId: "ws_9" } });
    trace.steps[0].execution = { scope: "environment", driverId: "cdp-browser" };
    trace.steps[1].execution = { scope: "environment", driverId: "host-bridge" };
    trace.steps[2].execution = { scope: "environment", driverId: "cdp-browser" };
    finish(trace);
    expect(memory.listAll()[0]).toMatchObject({
      id: "run_desktop::reconcile::environment:ws_9",
      scope: "environment",
      environmentId: "ws_9",
      driverIds: ["cdp-browser", "host-bridge"],
    });
  });

  it.each([
    ["another plan's run", makePlan(), makeTrace({ planId: "plan_2" })],
    ["a run without steps", makePlan(), makeTrace({ steps: [] })],
    ["a run after the plan was unloaded", null, makeTrace()],
  ])("ignores %s", (_name, plan, trace) => {
    const { memory, finish } = makeRecorder(plan);
    finish(trace);
    expect(memory.listAll()).toEqual([]);
  });

  it("subscribes once and never throws into the engine", () => {
    const { recorder, listeners, subscribe, finish } = makeRecorder();
    recorder.init(subscribe, () => null);
    expect(listeners).toHaveLength(1);
    const broken = new RunOutcomeRecorder({
      recordRunOutcome: () => {
        throw new Error("storage gone");
      },
    });
    broken.init(subscribe, () => makePlan());
    expect(() => finish(makeTrace())).not.toThrow();
    recorder.dispose();
    broken.dispose();
    expect(listeners).toEqual([]);
  });

  it.each([
    ["search the web for cats", "browser-search"],
    ["Reconcile ledger totals", "reconcile"],
    ["do it now", "general"],
    ["", "general"],
  ])("task type of %j is %s", (goal, expected) => expect(taskTypeOf(goal)).toBe(expected));
});
