import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { browserTimers } from "../../common/clock";
import { ListenerSet } from "../../common/listenerSet";
import type { NotifyInput } from "../../log/notificationCenterService";
import type { MacroPlanOptions } from "../../macros/macroPlan";
import type { MacroRecording } from "../../macros/macroRecording";
import type { MultiWindowMissionPlan } from "../../plan/planTypes";
import type { RunTrace } from "../../plan/run";
import { MemoryStorage } from "../../testing/fakeNative";
import { recordingOf } from "../../testing/macroRecordingFixture";
import { MissionQueueService, type MissionQueueRuntime } from "./missionQueueService";
import { QUEUE_STORAGE_KEY } from "./queueItems";

function plan(goal: string): MultiWindowMissionPlan {
  return { id: `plan_${goal}`, goal, chatId: "", phases: [] };
}

/** A runtime whose engine runs what it is given until the test finishes it. */
function setup(storage = new MemoryStorage(), recordings: MacroRecording[] = []) {
  const runs = new ListenerSet<Pick<RunTrace, "planId" | "outcome">>();
  const started: MultiWindowMissionPlan[] = [];
  const notes: NotifyInput[] = [];
  const toPlan = vi.fn((recording: MacroRecording, goal: string, options: MacroPlanOptions) => ({
    ...plan(goal),
    id: `macro_plan_${recording.recordingId}`,
    metadata: { options: options as never },
  }));
  let busy = false;
  const agentRuns = new Map<string, string>();
  const runtime: MissionQueueRuntime = {
    engineBusy: () => busy,
    subscribeRunComplete: (listener) => runs.subscribe(listener),
    startPlan: vi.fn((p: MultiWindowMissionPlan) => void started.push(p)),
    macros: { loadAll: () => recordings, toPlan },
    startSkill: vi.fn(async (skillId: string, _values: Record<string, string>, beforeStart?: (id: string) => void) => {
      if (skillId === "gone") return undefined;
      beforeStart?.(`skill_plan_${skillId}`);
      return `skill_plan_${skillId}`;
    }),
    markAgentRun: vi.fn((planId: string, agentName: string) => void agentRuns.set(planId, agentName)),
    notify: (n) => void notes.push(n),
  };
  const queue = new MissionQueueService({
    storage: () => storage,
    timers: browserTimers,
    now: () => Date.now(),
    random: Math.random,
    runtime,
  });
  const finishLast = async (outcome: "completed" | "failed") => {
    runs.notify({ planId: started[started.length - 1]!.id, outcome });
    await vi.advanceTimersByTimeAsync(1000);
  };
  const statuses = () => queue.list().map((item) => `${item.label}:${item.status}`);
  return {
    queue,
    runtime,
    runs,
    started,
    notes,
    toPlan,
    storage,
    finishLast,
    statuses,
    setBusy: (on: boolean) => void (busy = on),
    agentRuns,
  };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(1_700_000_000_000);
});
afterEach(() => vi.useRealTimers());

describe("mission queue: conditions and outcomes", () => {
  it("cancels a prev_failed item after a success and runs the next one", async () => {
    const t = setup();
    t.queue.enqueuePlan(plan("A"));
    t.queue.enqueuePlan(plan("B"), "", { runIf: "prev_failed" });
    t.queue.enqueuePlan(plan("C"));
    t.queue.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(t.started.map((p) => p.goal)).toEqual(["A"]);
    expect(t.started[0]!.id).toMatch(/^queued_qitem_\d+_[0-9a-z]{7}_\d+$/);
    await t.finishLast("completed");
    expect(t.started.map((p) => p.goal)).toEqual(["A", "C"]);
    const b = t.queue.list()[1]!;
    expect(b.status).toBe("cancelled");
    expect(b.note).toBe("Condition not met (needed previous item to fail; it succeeded).");
    await t.finishLast("completed");
    expect(t.statuses()).toEqual(["A:completed", "B:cancelled", "C:completed"]);
    expect(t.notes).toEqual([
      { kind: "queue_finished", severity: "success", title: "Mission queue finished", body: "2 completed, 0 failed." },
    ]);
    expect(t.queue.isActive()).toBe(false);
  });

  it("cancels a lone prev_succeeded item when no item has finished yet", async () => {
    const note = "Condition not met (no prior item finished).";
    const t = setup();
    t.queue.enqueuePlan(plan("A"), undefined, { runIf: "prev_succeeded" });
    t.queue.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(t.started).toEqual([]);
    expect(t.queue.list()[0]).toMatchObject({ status: "cancelled", note });
    expect(t.notes.map((n) => n.title)).toEqual(["Mission queue finished"]);
  });

  it("finishes at once when nothing is runnable", async () => {
    const t = setup();
    t.queue.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(t.queue.isActive()).toBe(false);
    expect(t.notes).toEqual([
      { kind: "queue_finished", severity: "success", title: "Mission queue finished", body: "0 completed, 0 failed." },
    ]);
  });

  it("stops on a failure when asked, leaving the rest queued", async () => {
    const t = setup();
    t.queue.enqueuePlan(plan("A"), "Send invoices");
    t.queue.enqueuePlan(plan("B"));
    t.queue.start({ stopOnFailure: true });
    await vi.advanceTimersByTimeAsync(0);
    await t.finishLast("failed");
    expect(t.statuses()).toEqual(["Send invoices:failed", "B:queued"]);
    expect(t.queue.isActive()).toBe(false);
    expect(t.notes).toEqual([
      {
        kind: "queue_finished",
        severity: "warn",
        title: "Mission queue stopped on failure",
        body: '"Send invoices" failed; remaining items are still queued.',
      },
    ]);
    expect(t.started).toHaveLength(1);
  });

  it("runs a prev_failed item after a failure when not stopping, and ignores other plans' completions", async () => {
    const t = setup();
    t.queue.enqueuePlan(plan("A"));
    t.queue.enqueuePlan(plan("B"), "", { runIf: "prev_failed" });
    t.queue.start();
    await vi.advanceTimersByTimeAsync(0);
    t.runs.notify({ planId: "someone_elses_plan", outcome: "failed" });
    await vi.advanceTimersByTimeAsync(1000);
    expect(t.queue.list()[0]!.status).toBe("running");
    await t.finishLast("failed");
    expect(t.started.map((p) => p.goal)).toEqual(["A", "B"]);
  });
});

describe("mission queue: watchdog and busy engine", () => {
  it("fails a silent run only once 15 s have passed and the engine is idle", async () => {
    const t = setup();
    t.queue.enqueuePlan(plan("A"));
    t.queue.enqueuePlan(plan("B"));
    t.queue.start();
    await vi.advanceTimersByTimeAsync(0);
    t.setBusy(true);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(t.queue.list()[0]!.status).toBe("running");
    t.setBusy(false);
    await vi.advanceTimersByTimeAsync(3000);
    expect(t.queue.list()[0]).toMatchObject({ status: "failed", note: "Run was interrupted before completing." });
    await vi.advanceTimersByTimeAsync(1000);
    expect(t.started.map((p) => p.goal)).toEqual(["A", "B"]);
  });

  it("waits while the engine runs a mission it did not start", async () => {
    const t = setup();
    t.setBusy(true);
    t.queue.enqueuePlan(plan("A"));
    t.queue.start();
    await vi.advanceTimersByTimeAsync(9000);
    expect(t.started).toEqual([]);
    t.setBusy(false);
    await vi.advanceTimersByTimeAsync(3000);
    expect(t.started).toHaveLength(1);
  });

  it("fails an item whose start throws or whose source is missing, then goes on", async () => {
    const t = setup();
    vi.mocked(t.runtime.startPlan).mockImplementationOnce(() => {
      throw new Error("Engine refused the plan");
    });
    t.queue.enqueuePlan(plan("A"));
    t.queue.enqueueSkill("gone", "Old skill");
    t.queue.enqueueMacro("missing");
    t.queue.enqueueSkill("report", "", { q: "x" });
    t.queue.start();
    await vi.advanceTimersByTimeAsync(3000);
    const [a, gone, macro, skill] = t.queue.list();
    expect(a).toMatchObject({ status: "failed", note: "Engine refused the plan" });
    expect(gone).toMatchObject({ status: "failed", note: "Item could not be started (source missing or invalid)." });
    expect(macro).toMatchObject({ label: "Macro replay", status: "failed" });
    expect(skill).toMatchObject({ label: "Skill run", status: "running", runPlanId: "skill_plan_report" });
    expect(t.runtime.startSkill).toHaveBeenLastCalledWith("report", { q: "x" });
  });

  it("stores no secret parameter value of a queued skill run, and still hands it to the run", async () => {
    const storage = new MemoryStorage();
    const t = setup(storage);
    t.runtime.secretParameterIds = (skillId) => new Set(skillId === "login" ? ["password"] : []);
    t.queue.enqueueSkill("login", "Log in", { user: "ann", password: "hunter2" });
    expect(JSON.stringify([storage.getItem(QUEUE_STORAGE_KEY), t.queue.list()])).not.toContain("hunter2");
    t.queue.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(t.runtime.startSkill).toHaveBeenCalledWith("login", { user: "ann", password: "hunter2" });
  });

  it("counts a skill run that completes before its start answers", async () => {
    const t = setup();
    vi.mocked(t.runtime.startSkill).mockImplementationOnce(async () => {
      t.runs.notify({ planId: "skill_plan_fast", outcome: "completed" });
      return "skill_plan_fast";
    });
    t.queue.enqueueSkill("fast");
    t.queue.start();
    await vi.advanceTimersByTimeAsync(1000);
    expect(t.queue.list()[0]!.status).toBe("completed");
  });
});

describe("mission queue: items an agent queued", () => {
  it("marks the run of an agent's skill or plan as that agent's before it starts, and the user's not at all", async () => {
    const t = setup();
    const markedAtStart: (string | undefined)[] = [];
    t.runtime.startPlan = vi.fn((p: MultiWindowMissionPlan) => {
      markedAtStart.push(t.agentRuns.get(p.id));
      t.started.push(p);
    });
    t.queue.enqueueSkill("report", "Report", { month: "May" }, { agentName: "bot" });
    t.queue.enqueuePlan(plan("agent plan"), "", { agentName: "bot" });
    t.queue.enqueuePlan(plan("user plan"));
    t.queue.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(t.runtime.startSkill).toHaveBeenCalledWith("report", { month: "May" }, expect.any(Function));
    expect(t.agentRuns.get("skill_plan_report")).toBe("bot");
    t.runs.notify({ planId: "skill_plan_report", outcome: "completed" });
    await vi.advanceTimersByTimeAsync(1000);
    await t.finishLast("completed");
    expect(t.started.map((p) => p.goal)).toEqual(["agent plan", "user plan"]);
    expect(markedAtStart).toEqual(["bot", undefined]);
    expect([...t.agentRuns.keys()]).toEqual(["skill_plan_report", t.started[0]!.id]);
    // The agent's name survives a reload of the stored queue.
    expect(JSON.parse(t.storage.getItem(QUEUE_STORAGE_KEY)!)[0]).toMatchObject({ agentName: "bot" });
  });
});

describe("mission queue: macros", () => {
  it.each([
    [400, 2, 200],
    [400, undefined, 400],
    [400, 0.1, 1600],
    [0, 2, undefined],
  ])("a recording delay of %i at speed %s replays %s ms apart", async (delay, speed, expected) => {
    const t = setup(undefined, [
      recordingOf([], { recordingId: "rec", displayName: "Fill form", defaultDelayMs: delay }),
    ]);
    t.queue.enqueueMacro("rec", "Form", { speedMultiplier: speed, windowMap: { native_1: "native_9" } });
    t.queue.start();
    await vi.advanceTimersByTimeAsync(0);
    const options = t.toPlan.mock.calls[0]![2];
    expect(options.interStepDelayMs).toBe(expected);
    expect(options).toMatchObject({ failurePolicy: "skip", windowMap: { native_1: "native_9" } });
    expect(t.queue.list()[0]!.runPlanId).toBe("macro_plan_rec");
  });
});

describe("mission queue: list and storage", () => {
  it("drops the oldest item other than the running one at the 51st", async () => {
    const t = setup();
    t.queue.enqueuePlan(plan("first"));
    t.queue.start();
    await vi.advanceTimersByTimeAsync(0);
    for (let i = 0; i < 50; i++) t.queue.enqueuePlan(plan(`p${i}`));
    const labels = t.queue.list().map((item) => item.label);
    expect(labels).toHaveLength(50);
    expect(labels[0]).toBe("first");
    expect(labels[1]).toBe("p1");
    t.queue.enqueuePlan(plan("more"));
    expect(t.queue.list()[1]!.label).toBe("p2");
  });

  it("brings a running item back queued after a reload and drops malformed ones", () => {
    const storage = new MemoryStorage();
    storage.setItem(
      QUEUE_STORAGE_KEY,
      JSON.stringify([
        {
          id: "qitem_1",
          kind: "plan",
          label: "A",
          status: "running",
          runPlanId: "queued_qitem_1_5",
          addedAt: 1,
          plan: {
            id: "p",
            goal: "A",
            chatId: "",
            phases: [{ steps: [{ id: "s", params: { __dialogBound: true, a: 1 } }] }],
          },
        },
        { id: 7, kind: "plan" },
        { id: "qitem_2", kind: "weird" },
        "junk",
      ]),
    );
    const { queue } = setup(storage);
    const items = queue.list();
    expect(items).toHaveLength(1);
    expect(items[0]!.status).toBe("queued");
    expect(items[0]!.runPlanId).toBeUndefined();
    expect(items[0]!.plan!.phases[0]!.steps[0]!.params).toEqual({ a: 1 });
  });

  it("loads an unparsable list as empty, writes every change at once, and keeps the enqueued plan apart", () => {
    const storage = new MemoryStorage();
    storage.setItem(QUEUE_STORAGE_KEY, "{not json");
    const { queue } = setup(storage);
    expect(queue.list()).toEqual([]);
    const source = plan("A");
    const item = queue.enqueuePlan(source, "  ");
    source.goal = "changed";
    expect(item.label).toBe("A");
    expect(JSON.parse(storage.getItem(QUEUE_STORAGE_KEY)!)[0].plan.goal).toBe("A");
    queue.setItemRunIf(item.id, "prev_failed");
    expect(queue.list()[0]!.runIf).toBe("prev_failed");
    queue.setItemRunIf(item.id, "always");
    expect("runIf" in queue.list()[0]!).toBe(false);
    queue.cancelPending();
    expect(queue.pendingCount()).toBe(0);
    queue.clearFinished();
    expect(JSON.parse(storage.getItem(QUEUE_STORAGE_KEY)!)).toEqual([]);
  });

  it("never removes the running item", async () => {
    const t = setup();
    const running = t.queue.enqueuePlan(plan("A"));
    const waiting = t.queue.enqueuePlan(plan("B"));
    t.queue.start();
    await vi.advanceTimersByTimeAsync(0);
    t.queue.removeItem(running.id);
    t.queue.removeItem(waiting.id);
    expect(t.statuses()).toEqual(["A:running"]);
  });
});
