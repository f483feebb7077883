import { describe, expect, it, vi } from "vitest";
import type { RunTrace, TraceStep } from "../plan/run";
import { fakeEngine } from "../testing/fakeWorkflowEngine";
import { recordedStep, recordingOf } from "../testing/macroRecordingFixture";
import type { MacroHealResult } from "./macroHeal";
import type { MacroRecording } from "./macroRecording";
import { MacroReplayService, MAP_EVERY_WINDOW, REPLAY_STARTED, replaySpeed } from "./macroReplayService";
import { startMacroStatistics, withReplayRecorded } from "./macroStatistics";
import type { WindowResolution } from "./macroWindowMap";

const PLAN_ID = "plan_replay";

function twoWindowRecording(extra: Partial<MacroRecording> = {}): MacroRecording {
  return recordingOf(
    [
      recordedStep(1, "click", { relX: 0.1, relY: 0.2 }),
      recordedStep(2, "type", { text: "", masked: true, secretRef: "secret_1" }),
      recordedStep(3, "click", { relX: 0.3, relY: 0.3 }, { recordedWindowId: "native_2" }),
      recordedStep(4, "click", { relX: 0.4, relY: 0.4 }, { recordedWindowId: "native_3" }),
      recordedStep(5, "click", { relX: 0.4, relY: 0.4 }, { recordedWindowId: "native_3" }),
    ],
    {
      windows: ["native_1", "native_2", "native_3", "native_4"].map((recordedId) => ({
        recordedId,
        titleSnapshot: recordedId,
        processSnapshot: "app.exe",
        role: "tracked" as const,
      })),
      ...extra,
    },
  );
}

function entry(stepId: string, success: boolean, extra: Partial<TraceStep> = {}): TraceStep {
  return { phaseId: "p", stepId, action: "click", runtimeParams: {}, attempts: 1, success, elapsedMs: 1, ...extra };
}

function trace(steps: TraceStep[], planId = PLAN_ID): RunTrace {
  return {
    planId,
    runId: "run_1",
    startedAt: 1,
    finishedAt: 5_000,
    outcome: "completed",
    steps,
    captureStats: { attempted: 0, byKind: {}, charsGathered: 0, keysStored: [], keysConsumed: [] },
  };
}

const resolution = (recordedId: string, reason: WindowResolution["reason"]): WindowResolution => ({
  recorded: { recordedId, titleSnapshot: "", processSnapshot: "", role: "tracked" },
  suggestedTargetId: reason === "none" ? null : `live_${recordedId}`,
  reason,
  confidence: "high",
});

function replayKit(heal: MacroHealResult | null = null) {
  const fake = fakeEngine();
  const uninstall = vi.fn();
  const installForReplay = vi.fn(() => ({ uninstall, done: Promise.resolve(heal) }));
  const outcomes: [string, string, boolean][] = [];
  const world = {
    recordResolutionOutcome: (locationId: string, method: string, success: boolean) =>
      void outcomes.push([locationId, method, success]),
    findLocationByLastNativeWindowId: (id: string) =>
      id === "live_native_4" ? undefined : ({ id: `loc_${id}` } as never),
    getState: () => ({ locations: [] }) as never,
  };
  const service = new MacroReplayService({
    engine: fake.engine,
    healer: { installForReplay },
    world,
    verdicts: { listByRun: (runId) => [{ runId } as never] },
    newId: () => PLAN_ID,
  });
  const fullMap = {
    native_1: "live_native_1",
    native_2: "live_native_2",
    native_3: "live_native_3",
    native_4: "live_native_4",
  };
  return { fake, service, installForReplay, uninstall, outcomes, fullMap };
}

describe("replay from the Macros view", () => {
  it("refuses while a recorded window is unmapped, running nothing", () => {
    const kit = replayKit();
    const { native_4: _, ...partial } = kit.fullMap;
    expect(kit.service.startReplay(twoWindowRecording(), { windowMap: partial })).toEqual({
      ok: false,
      error: MAP_EVERY_WINDOW,
    });
    expect(kit.fake.engine.loadPlan).not.toHaveBeenCalled();
    expect(kit.installForReplay).not.toHaveBeenCalled();
  });

  it.each([
    [undefined, 1],
    [0, 1],
    [-2, 1],
    [2, 2],
    [0.3, 0.25],
    [0.1, 0.25],
    [1.9, 2],
    [9, 4],
  ])("speed %s replays at %s", (speed, expected) => {
    expect(replaySpeed(speed)).toBe(expected);
  });

  it("loads a paced skip plan, hands over only the non-empty secrets apart from the plan, heals and takes over by default", () => {
    const kit = replayKit();
    const started = kit.service.startReplay(twoWindowRecording(), {
      windowMap: kit.fullMap,
      speed: 2,
      secretValues: { secret_1: "pw", unused: "" },
    });
    expect(started).toMatchObject({ ok: true, planId: PLAN_ID, message: REPLAY_STARTED });
    const plan = kit.fake.engine.loadPlan.mock.calls[0][0];
    expect(plan.metadata).toMatchObject({ interStepDelayMs: 200, sourceRecordingId: "rec" });
    expect(plan.phases[0].failurePolicy).toBe("skip");
    expect(plan.phases[0].steps[1].params).toMatchObject({ text: "", masked: true, secretRef: "secret_1" });
    expect(plan.phases[0].steps[0].params.windowId).toBe("live_native_1");
    expect(JSON.stringify(plan)).not.toContain("pw");
    expect(kit.fake.engine.setRunSecrets).toHaveBeenCalledWith(PLAN_ID, { secret_1: "pw" });
    expect(kit.installForReplay).toHaveBeenCalledWith(expect.objectContaining({ recordingId: "rec" }), {
      enabled: true,
      planId: PLAN_ID,
    });
    expect(kit.fake.engine.start).toHaveBeenCalled();
  });

  it("without a secret value and with takeover switched off the masked step stays unresolved behind a gate", () => {
    const kit = replayKit();
    kit.service.startReplay(twoWindowRecording({ defaultDelayMs: 0 }), {
      windowMap: kit.fullMap,
      credentialTakeover: false,
      heal: false,
    });
    const plan = kit.fake.engine.loadPlan.mock.calls[0][0];
    expect(plan.metadata).toEqual({ sourceRecordingId: "rec", unresolvedSecrets: ["secret_1"] });
    expect(plan.phases[0].requiresApproval).toBe(true);
    expect(plan.phases[0].steps[1].params.credentialTakeover).toBeUndefined();
    expect(kit.installForReplay).toHaveBeenCalledWith(expect.anything(), { enabled: false, planId: PLAN_ID });
  });

  it("answers the error text of a throw before the start and uninstalls the healer", () => {
    const kit = replayKit();
    kit.fake.engine.loadPlan.mockImplementationOnce(() => {
      throw new Error("engine busy");
    });
    expect(kit.service.startReplay(twoWindowRecording(), { windowMap: kit.fullMap })).toEqual({
      ok: false,
      error: "engine busy",
    });
    expect(kit.uninstall).toHaveBeenCalled();
  });

  it("after its own run reports each window's mapping method, says how it went and uninstalls the healer", async () => {
    const heal: MacroHealResult = { recordingId: "rec", heals: [], tokens: 12 };
    const kit = replayKit(heal);
    const started = kit.service.startReplay(twoWindowRecording(), {
      windowMap: kit.fullMap,
      // The methods the panel chose when it opened, whatever the user then picked.
      resolutions: [
        resolution("native_1", "exact-id"),
        resolution("native_2", "title-process"),
        resolution("native_3", "process"),
        resolution("native_4", "dwm-fingerprint"),
      ],
    });
    if (!started.ok) throw new Error(started.error);
    kit.fake.completeRun(trace([entry("macro_1", true)], "plan_other"));
    expect(kit.uninstall).not.toHaveBeenCalled();

    const run = trace([
      entry("macro_1", false),
      entry("macro_1", true),
      entry("macro_2", true),
      entry("macro_3", false),
      entry("macro_4", true),
      entry("macro_5", false),
      entry("setup", false),
    ]);
    kit.fake.completeRun(run);
    const result = await started.finished;
    expect(kit.outcomes).toEqual([
      ["loc_live_native_1", "exact_id", true],
      ["loc_live_native_2", "title_process", false],
    ]);
    expect(result).toEqual({
      trace: run,
      verdicts: [{ runId: "run_1" }],
      heal,
      message: "Replay finished with issues: 2 failed, 3 OK.",
    });
    expect(kit.uninstall).toHaveBeenCalled();
  });

  it.each([
    [
      "a step that failed, paused for a dialog and was retried counts once, as OK",
      [entry("macro_1", false), entry("macro_1", true, { attempts: 2 }), entry("macro_2", true)],
      "Replay finished: 2 step(s) OK.",
    ],
    [
      "a step whose retry failed counts once, as failed",
      [entry("macro_1", true), entry("macro_2", false), entry("macro_2", false, { attempts: 2 })],
      "Replay finished with issues: 1 failed, 1 OK.",
    ],
    [
      "only the recording's own steps count",
      [entry("setup", false), entry("macro_1", true), entry("macro_x", false)],
      "Replay finished: 1 step(s) OK.",
    ],
    ["a run without a macro step", [], "Replay finished: 0 step(s) OK."],
  ])("closing line: %s", async (_name, steps, message) => {
    const kit = replayKit();
    const started = kit.service.startReplay(twoWindowRecording(), { windowMap: kit.fullMap });
    if (!started.ok) throw new Error(started.error);
    kit.fake.completeRun(trace(steps));
    expect((await started.finished)?.message).toBe(message);
  });

  it("reports nothing for a window the auto-map did not find, and all OK in its own words", async () => {
    const kit = replayKit();
    const started = kit.service.startReplay(twoWindowRecording(), {
      windowMap: kit.fullMap,
      resolutions: [resolution("native_1", "none")],
    });
    if (!started.ok) throw new Error(started.error);
    kit.fake.completeRun(trace([entry("macro_1", true), entry("macro_2", true)]));
    expect((await started.finished)?.message).toBe("Replay finished: 2 step(s) OK.");
    expect(kit.outcomes).toEqual([]);
  });

  it("ends with nothing when its plan is stopped before it completes", async () => {
    const kit = replayKit();
    const started = kit.service.startReplay(twoWindowRecording(), { windowMap: kit.fullMap });
    if (!started.ok) throw new Error(started.error);
    kit.fake.set({ status: "running" });
    kit.fake.set({ status: "idle" });
    expect(await started.finished).toBeNull();
    expect(kit.uninstall).toHaveBeenCalled();
  });
});

describe("replay statistics", () => {
  function statsKit(recording: MacroRecording) {
    const fake = fakeEngine();
    const stored = new Map([[recording.recordingId, recording]]);
    const storage = {
      loadAll: () => [...stored.values()],
      upsertRecording: vi.fn((next: MacroRecording) => void stored.set(next.recordingId, next)),
    };
    const stop = startMacroStatistics({ engine: fake.engine, storage, now: () => 9_999 });
    const plan = (planId: string, metadata: Record<string, string> = { sourceRecordingId: recording.recordingId }) =>
      fake.set({ plan: { id: planId, goal: "", chatId: "", phases: [], metadata } });
    return { fake, stored, storage, stop, plan };
  }

  it("appends the run of the engine's current recording plan, healed steps when any, and keeps the last 10", () => {
    const replays = Array.from({ length: 10 }, (_, i) => ({ at: i, totalSteps: 1, failedSteps: 0 }));
    const kit = statsKit(
      recordingOf([], { schemaVersion: 5, anchorStats: { recentReplays: replays, resolutionFailures: 0 } }),
    );
    kit.plan(PLAN_ID);
    kit.fake.completeRun(
      trace([entry("macro_1", false), entry("macro_1", true, { repaired: true }), entry("macro_2", false)]),
    );
    const saved = kit.stored.get("rec")!;
    expect(saved.schemaVersion).toBe(6);
    expect(saved.anchorStats).toEqual({
      recentReplays: [...replays.slice(1), { at: 5_000, totalSteps: 2, failedSteps: 1, healedSteps: 1 }],
      resolutionFailures: 1,
      lastResolvedAt: 5_000,
    });
  });

  it.each([
    ["another plan than the engine's", () => trace([entry("macro_1", true)], "plan_gone"), undefined],
    ["a plan from no recording", () => trace([entry("macro_1", true)]), { source: "chat" }],
    ["a run without steps", () => trace([]), undefined],
    ["a recording no longer stored", () => trace([entry("macro_1", true)]), { sourceRecordingId: "deleted" }],
  ])("leaves the library alone for %s", (_, run, metadata) => {
    const kit = statsKit(recordingOf([]));
    kit.plan(PLAN_ID, metadata);
    kit.fake.completeRun(run());
    expect(kit.storage.upsertRecording).not.toHaveBeenCalled();
  });

  it("counts failures in a row, resets them after a clean run, and keeps the last resolved time of an all-failed run", () => {
    let recording = recordingOf([]);
    recording = withReplayRecorded(recording, trace([entry("macro_1", true)]), 1);
    recording = withReplayRecorded(recording, trace([entry("macro_1", false)]), 2);
    recording = withReplayRecorded(recording, trace([entry("macro_1", false), entry("macro_2", true)]), 3);
    expect(recording.anchorStats).toMatchObject({ resolutionFailures: 2, lastResolvedAt: 3 });
    recording = withReplayRecorded(recording, trace([entry("macro_1", false)]), 4);
    expect(recording.anchorStats).toMatchObject({ resolutionFailures: 3, lastResolvedAt: 3 });
    recording = withReplayRecorded(recording, trace([entry("macro_1", true)]), 5);
    expect(recording.anchorStats).toMatchObject({ resolutionFailures: 0, lastResolvedAt: 5 });
  });
});
