import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { systemClock } from "../../common/clock";
import type { MultiWindowMissionPlan } from "../../plan/planTypes";
import { shell } from "../../shell/native";
import { type MissionRun, startMissionRun } from "../../testing/missionRunFixture";
import { memoryStorage } from "../../testing/scheduleFixture";
import { createReadinessRuntime } from "../readiness/readinessRuntime";
import { WindowReadinessService } from "../readiness/windowReadinessService";
import { dispatchWatchAction } from "../watches/dispatchWatchAction";
import { evaluateScheduleWatch } from "../watches/scheduleWatch";
import { WatchStateStore } from "../watches/watchStateStore";
import { ScheduledMissionService } from "./scheduledMissionService";

const EDITOR = "native_65552";

// Appends to the editor's text (nothing tracks the editor yet) and captures the text as "note".
const notePlan: MultiWindowMissionPlan = {
  id: "plan_note",
  goal: "Append hello to the note",
  chatId: "chat_schedule",
  phases: [
    {
      id: "phase_type",
      label: "Type hello",
      targetApplication: { type: "window_title", value: "Untitled - Editor" },
      failurePolicy: "abort",
      steps: [
        { id: "focus", action: "focus", params: { windowId: EDITOR } },
        // The last run's capture selected the whole text: move to its end so the text grows.
        { id: "end", action: "keys", params: { windowId: EDITOR, keys: ["ctrl", "end"] } },
        {
          id: "type",
          action: "type",
          params: { windowId: EDITOR, text: "hello" },
          outputCapture: { method: "page_text", format: "text", storageKey: "note" },
        },
      ],
    },
  ],
};

describe("schedules on the simulated desktop", () => {
  let run: MissionRun;
  let service: ScheduledMissionService;
  const notices: { title: string; body?: string }[] = [];
  const logs: string[] = [];
  const queued: [string, string][] = [];

  beforeAll(async () => {
    run = await startMissionRun();
    const readiness = new WindowReadinessService(
      createReadinessRuntime({
        desktop: run.desktop,
        world: run.world,
        openUrl: (url) => shell.open(url),
        adaptiveResolution: () => false,
        clock: systemClock,
        sleep: (ms) => new Promise((done) => setTimeout(done, ms)),
      }),
      () => run.world.getState(),
    );
    const storage = memoryStorage();
    const watchState = new WatchStateStore(() => storage);
    const log = (level: string, source: string, message: string, detail?: string) =>
      void logs.push(`${level} ${source} ${message}${detail ? ` | ${detail}` : ""}`);
    const notify = (input: { title: string; body?: string }) => void notices.push(input);
    service = new ScheduledMissionService({
      clock: systemClock,
      storage: () => storage,
      engine: run.engine,
      log,
      notify,
      timeline: (entry) => run.world.appendTimeline(entry),
      timezone: () => "UTC",
      buildReadinessManifest: (plan) => readiness.buildReadinessManifest(plan),
      prepareWindows: (job) => readiness.prepare(job),
      workspaces: null,
      loadRecording: async () => null,
      upsertMacroPlan: () => {
        throw new Error("not used here");
      },
      enqueueRoutine: () => 0,
      startQueue: () => undefined,
      evaluateWatch: (job) =>
        evaluateScheduleWatch(job, {
          now: systemClock.now,
          capturedOutput: (key) => run.engine.getCapturedOutput(key),
          store: watchState,
          notify,
          log,
          dispatch: (action) =>
            dispatchWatchAction(action, {
              recording: async (id) => (id === "rec_reply" ? { displayName: "Reply" } : null),
              skill: () => null,
              historyEntry: () => null,
              enqueueMacro: (id, label) => void queued.push([id, label]),
              enqueueSkill: () => undefined,
              enqueuePlan: () => undefined,
              enqueueRoutine: () => 0,
              startQueue: () => undefined,
            }),
        }),
      clearWatchState: (id) => watchState.clear(id),
    });
  });
  afterAll(async () => {
    await run?.stop();
  });

  const editorText = async () => (await run.door.sim.state()).windows.find((w) => w.hwnd === 65552);
  const settled = (id: string, status: string) =>
    vi.waitFor(() => expect(service.getById(id)?.last_status).toBe(status), { timeout: 20000, interval: 100 });

  it("runs a due job on the untracked editor, then a manual run fires its watch and queues the macro", async () => {
    const entry = { id: "hist_note", savedAt: Date.now(), goal: notePlan.goal, plan: notePlan };
    const start = new Date();
    start.setHours(0, 0, 0, 0);
    const job = service.createFromHistory(entry, {
      name: "Note",
      recurrence: { kind: "daily", time_of_day: "00:00", start_at: start.getTime() },
      watch: { storageKey: "note", mode: "any_change", action: { kind: "macro", refId: "rec_reply", label: "Reply" } },
    });
    await service.tick(job.next_run_at);
    expect(run.desktop.getHostSessionsSync().map((s) => s.target_window_id)).toContain(EDITOR);
    await settled(job.schedule_id, "completed");
    const after = service.getById(job.schedule_id)!;
    expect(after.run_count).toBe(1);
    expect(after.next_run_at).toBe(job.next_run_at + 24 * 3600 * 1000);
    expect(notices).toEqual([]);
    expect(editorText).toBeDefined();

    await service.runNow(job.schedule_id);
    await settled(job.schedule_id, "completed");
    await vi.waitFor(() => expect(queued, logs.join("\n")).toEqual([["rec_reply", "Reply"]]), { timeout: 5000 });
    expect(notices).toContainEqual({
      kind: "info",
      severity: "info",
      title: "Watch: Note",
      body: "value changed. hello → hellohello",
    });
    expect(notices.map((n) => n.title)).toContain("Watch action queued: Reply");
    const outcomes = run.world.getState().timeline.map((t) => t.outcome);
    expect(outcomes).toEqual(expect.arrayContaining(["scheduled_start", "manual_scheduled_start"]));
  });

  it("defers the second of two jobs due in one tick while the first runs on the real engine", async () => {
    const entry = { id: "hist_two", savedAt: Date.now(), goal: notePlan.goal, plan: notePlan };
    const rule = { kind: "daily" as const, time_of_day: "00:00", start_at: new Date().setHours(0, 0, 0, 0) };
    const first = service.createFromHistory(entry, { name: "First", recurrence: rule });
    const second = service.createFromHistory(entry, { name: "Second", recurrence: rule });
    await service.tick(first.next_run_at);
    const statuses = [first, second].map((j) => service.getById(j.schedule_id)!.last_status).sort();
    expect(statuses).toEqual(["skipped_busy", "started"]);
    const started = [first, second].find((j) => service.getById(j.schedule_id)!.last_status === "started")!;
    await settled(started.schedule_id, "completed");
  });
});
