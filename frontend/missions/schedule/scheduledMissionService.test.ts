import { describe, expect, it, vi } from "vitest";
import type { MultiWindowMissionPlan } from "../../plan/planTypes";
import { SCHEDULE_SENTINEL, SCHEDULE_STORAGE_KEY, type ScheduledMissionJob } from "./scheduleJob";
import { IMPORTED_SCHEDULE_NOTE } from "./scheduleTransfer";
import { recordedStep, recordingOf } from "../../testing/macroRecordingFixture";
import {
  T0,
  daily,
  historyEntry,
  hostPlan,
  memoryStorage,
  ready,
  scheduleFixture,
} from "../../testing/scheduleFixture";

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
const at = (d: number, h: number, m = 0) => new Date(2026, 11, d, h, m).getTime();

describe("creating and editing schedules", () => {
  it.each([
    ["a once rule whose time is before its start's", { kind: "once" as const, time_of_day: "07:00", start_at: T0 }],
    ["a weekly rule with no days", { kind: "weekly" as const, time_of_day: "09:00", start_at: T0, days_of_week: [] }],
  ])("%s is created disabled", (_name, recurrence) => {
    const { service } = scheduleFixture();
    const job = service.createFromHistory(historyEntry(), { recurrence });
    expect(job).toMatchObject({
      enabled: false,
      next_run_at: SCHEDULE_SENTINEL,
      last_status: "never_run",
      run_count: 0,
    });
  });

  it("names, snapshots and sorts new jobs, and keeps the list in storage", () => {
    const { service, storage } = scheduleFixture();
    const late = service.createFromHistory(historyEntry(), { name: "  ", recurrence: daily("10:00") });
    const early = service.createFromHistory(historyEntry(), { name: " Notes ", recurrence: daily("09:00") });
    expect(late.name).toBe("Type hello");
    expect(early.name).toBe("Notes");
    expect(early.snapshot_payload).toMatchObject({ goal: "Type hello", saved_at: T0 - 1000 });
    expect(early.timezone).toBe("Europe/Berlin");
    expect(service.list().map((j) => j.name)).toEqual(["Notes", "Type hello"]);
    expect(JSON.parse(storage.items.get(SCHEDULE_STORAGE_KEY)!)).toHaveLength(2);
  });

  it("gives a workspace plan the default workspace policy and a routine its placeholder plan", () => {
    const { service } = scheduleFixture();
    const plan = { ...hostPlan(), defaultExecutionTarget: { kind: "environment" as const, environmentId: "env_1" } };
    const job = service.createFromHistory(historyEntry(plan), { recurrence: daily() });
    expect(job.environment_policy).toEqual({
      environment_id: "env_1",
      startup: "start_if_needed",
      shutdown: "leave_running",
      account_readiness: "best_effort",
    });
    const routine = service.createFromRoutine(
      { id: "r1", name: "Morning", items: [{}, {}] },
      { recurrence: daily(), verification_policy: "strict", missed_run_policy: "skip_to_next" },
    );
    expect(routine).toMatchObject({
      name: "Routine: Morning",
      source_history_id: "routine:r1",
      routine_id: "r1",
      missed_run_policy: "skip_to_next",
      snapshot_payload: {
        goal: "Routine: Morning (2 items)",
        plan: { id: "routine_plan_r1", chatId: "routine", phases: [] },
      },
    });
    expect(routine.verification_policy).toBeUndefined();
  });

  it("recomputes the next run when re-enabled, resetting the failure count, and keeps a blank name", () => {
    const { service, setNow } = scheduleFixture();
    const job = service.createFromHistory(historyEntry(), { name: "Notes", recurrence: daily() });
    service.update(job.schedule_id, { enabled: false, consecutive_failures: 4 });
    expect(service.getById(job.schedule_id)).toMatchObject({ enabled: false, next_run_at: SCHEDULE_SENTINEL });
    setNow(at(16, 10));
    const back = service.update(job.schedule_id, { enabled: true, name: " " });
    expect(back).toMatchObject({ enabled: true, name: "Notes", consecutive_failures: 0, next_run_at: at(17, 9) });
  });

  it("clears the watch state when an edit drops the watch's storage key, and on remove", () => {
    const { service, runtime } = scheduleFixture();
    const job = service.createFromHistory(historyEntry(), {
      recurrence: daily(),
      watch: { storageKey: "note", mode: "any_change" },
    });
    service.update(job.schedule_id, { watch: { storageKey: "", mode: "any_change" } });
    expect(runtime.clearWatchState).toHaveBeenCalledWith(job.schedule_id);
    expect(service.getById(job.schedule_id)?.watch).toBeUndefined();
    service.remove(job.schedule_id);
    expect(runtime.clearWatchState).toHaveBeenCalledTimes(2);
    expect(service.list()).toEqual([]);
  });
});

describe("stored and imported schedules", () => {
  it("drops invalid stored entries and reads an unparsable list as empty", () => {
    const valid = scheduleFixture().service.createFromHistory(historyEntry(), { recurrence: daily() });
    const broken = [{ ...valid, enabled: "yes" }, { ...valid, recurrence: { kind: "hourly" } }, null, valid];
    const storage = memoryStorage({ [SCHEDULE_STORAGE_KEY]: JSON.stringify(broken) });
    expect(
      scheduleFixture(storage)
        .service.list()
        .map((j) => j.schedule_id),
    ).toEqual([valid.schedule_id]);
    expect(scheduleFixture(memoryStorage({ [SCHEDULE_STORAGE_KEY]: "{" })).service.list()).toEqual([]);
  });

  it.each([
    ["{", "Invalid JSON"],
    ['{"jobs": []}', "Expected an array or { schedules: [...] }"],
    ['{"schedules": [{"name": "x"}]}', "No valid scheduled missions in file"],
  ])("refuses %s with %j and changes nothing", (text, error) => {
    const { service } = scheduleFixture();
    service.createFromHistory(historyEntry(), { recurrence: daily() });
    const before = service.list();
    expect(service.importJson(text)).toEqual({ ok: false, error });
    expect(service.list()).toEqual(before);
  });

  it("brings every imported job in disabled, replacing a stored one with the same id", () => {
    const { service } = scheduleFixture();
    const job = service.createFromHistory(historyEntry(), { name: "Old", recurrence: daily() });
    const file = JSON.parse(service.exportJson()) as { schema: string; schedules: ScheduledMissionJob[] };
    expect(file.schema).toBe("corvanthe-scheduled-missions-export-v1");
    const incoming = [
      { ...file.schedules[0], name: "New" },
      { ...file.schedules[0], schedule_id: "sched_other" },
    ];
    expect(service.importJson(JSON.stringify(incoming))).toEqual({ ok: true, count: 2 });
    const list = service.list();
    expect(list).toHaveLength(2);
    expect(list.find((j) => j.schedule_id === job.schedule_id)).toMatchObject({
      name: "New",
      enabled: false,
      next_run_at: SCHEDULE_SENTINEL,
      last_error: IMPORTED_SCHEDULE_NOTE,
    });
  });
});

describe("missed runs at start-up", () => {
  it.each([
    [9, 0],
    [10, 1],
  ])("a skip_to_next job %i minutes late is skipped %i time(s)", (minutes, skipped) => {
    const { service, logs } = scheduleFixture();
    const job = service.createFromHistory(historyEntry(), {
      recurrence: daily("08:30"),
      missed_run_policy: "skip_to_next",
    });
    const now = job.next_run_at + minutes * 60000;
    expect(service.reconcileMissedRuns(now)).toBe(skipped);
    const after = service.getById(job.schedule_id)!;
    if (skipped) {
      expect(after.next_run_at).toBe(at(17, 8, 30));
      expect(after.last_error).toBe(
        `Missed occurrence at ${new Date(job.next_run_at).toLocaleString()} skipped per missed-run policy.`,
      );
      expect(logs).toContain("info mission.schedule Skipped 1 missed occurrence(s) per missed-run policy.");
    } else expect(after.next_run_at).toBe(job.next_run_at);
  });
});

describe("running schedules", () => {
  function dueJob(
    f: ReturnType<typeof scheduleFixture>,
    input: Parameters<typeof f.service.createFromHistory>[1] = { recurrence: daily() },
  ) {
    const job = f.service.createFromHistory(historyEntry(), { name: "Notes", ...input });
    f.setNow(job.next_run_at);
    return job;
  }

  it("starts a due job as a marked child plan and advances it", async () => {
    const f = scheduleFixture();
    const job = dueJob(f);
    await f.service.tick();
    const child = f.fake.engine.getState().plan!;
    expect(f.fake.engine.stop).toHaveBeenCalled();
    expect(child.id).toBe(`scheduled_${job.schedule_id}_${job.next_run_at}`);
    expect(child.chatId).toBe("chat_1");
    expect(child.metadata?.schedule).toEqual({
      scheduled_from_schedule_id: job.schedule_id,
      scheduled_source_history_id: "hist_1",
      scheduled_source_plan_id: "plan_note",
      scheduled_occurrence_at: job.next_run_at,
      scheduled_manual_run: false,
    });
    expect(f.service.getById(job.schedule_id)).toMatchObject({
      last_status: "started",
      run_count: 1,
      last_child_plan_id: child.id,
      next_run_at: at(17, 9),
    });
    expect(f.logs).toContain(
      `info mission.schedule Scheduled mission started: Notes | schedule_id=${job.schedule_id}\nchild_plan_id=${child.id}`,
    );
    expect(f.runtime.timeline).toHaveBeenCalledWith(
      expect.objectContaining({
        type: "run",
        locationId: "",
        outcome: "scheduled_start",
        note: `${child.id} schedule=${job.schedule_id}`,
      }),
    );
    f.finish("completed");
    await flush();
    expect(f.service.getById(job.schedule_id)).toMatchObject({ last_status: "completed", consecutive_failures: 0 });
  });

  it("defers the second of two due jobs while the first runs", async () => {
    const f = scheduleFixture();
    const first = dueJob(f);
    const second = f.service.createFromHistory(historyEntry(), { name: "Second", recurrence: daily() });
    await f.service.tick();
    const [a, b] = [f.service.getById(first.schedule_id)!, f.service.getById(second.schedule_id)!];
    const [started, skipped] = a.last_status === "started" ? [a, b] : [b, a];
    expect(started.last_status).toBe("started");
    expect(skipped).toMatchObject({
      last_status: "skipped_busy",
      last_error: "Workflow engine is busy.",
      next_run_at: first.next_run_at + 60000,
    });
    expect(f.logs.some((l) => /Skipped scheduled mission ".*" because Halyx is busy\./.test(l))).toBe(true);
  });

  it("counts its own start as busy until the engine holds the child plan", async () => {
    const f = scheduleFixture();
    const job = dueJob(f);
    let release!: () => void;
    f.fake.engine.loadPlanAndStart.mockImplementation(async (plan: MultiWindowMissionPlan) => {
      f.fake.set({ plan: structuredClone(plan), status: "idle" });
      await new Promise<void>((resolve) => (release = resolve));
      f.fake.set({ status: "running" });
    });
    const ticking = f.service.tick();
    await flush();
    // Still idle while the engine prepares: a manual run must not stop it.
    await expect(f.service.runNow(job.schedule_id)).rejects.toThrow("stop or finish the active mission first.");
    release();
    await ticking;
    expect(f.fake.engine.stop).toHaveBeenCalledTimes(1);
  });

  it("never overlaps ticks", async () => {
    const f = scheduleFixture();
    dueJob(f);
    let release!: () => void;
    vi.mocked(f.runtime.prepareWindows).mockImplementation(
      () => new Promise((resolve) => (release = () => resolve(ready()))),
    );
    const first = f.service.tick();
    await f.service.tick();
    expect(f.runtime.prepareWindows).toHaveBeenCalledTimes(1);
    release();
    await first;
  });

  it("refuses a manual run on a busy engine and starts a disabled job without re-enabling it", async () => {
    const f = scheduleFixture();
    const job = f.service.createFromHistory(historyEntry(), { recurrence: daily() });
    f.fake.set({ status: "paused" });
    await expect(f.service.runNow(job.schedule_id)).rejects.toThrow(
      "Workflow engine is paused; stop or finish the active mission first.",
    );
    expect(f.service.getById(job.schedule_id)?.last_status).toBe("manual_failed");
    f.fake.set({ status: "idle" });
    f.service.setEnabled(job.schedule_id, false);
    await f.service.runNow(job.schedule_id);
    expect(f.service.getById(job.schedule_id)).toMatchObject({
      enabled: false,
      next_run_at: SCHEDULE_SENTINEL,
      last_status: "manual_started",
      run_count: 1,
    });
    expect(f.fake.engine.getState().plan?.metadata?.schedule).toMatchObject({ scheduled_manual_run: true });
  });

  it("disables a job with max_runs 3 right after its third start", async () => {
    const f = scheduleFixture();
    const job = dueJob(f, { recurrence: { ...daily(), max_runs: 3 } });
    for (let run = 1; run <= 3; run += 1) {
      f.setNow(f.service.getById(job.schedule_id)!.next_run_at);
      await f.service.tick();
      f.finish("completed");
      await flush();
    }
    expect(f.service.getById(job.schedule_id)).toMatchObject({
      run_count: 3,
      enabled: false,
      next_run_at: SCHEDULE_SENTINEL,
    });
  });

  it("moves the plan's windows to the ones readiness found", async () => {
    const f = scheduleFixture();
    const requirement = {
      requirement_id: "winreq_native_65552",
      original_window_id: "native_65552",
      original_native_hwnd: 65552,
    };
    vi.mocked(f.runtime.prepareWindows).mockResolvedValue({
      ready: true,
      resolved: [{ requirement_id: requirement.requirement_id, window_id: "native_70000", method: "dwm_fingerprint" }],
      missing: [],
      manifest: { schema_version: 1, captured_at: T0, requirements: [requirement] },
    });
    const job = dueJob(f);
    await f.service.tick();
    expect(f.fake.engine.getState().plan?.phases[0].steps[0].params.windowId).toBe("native_70000");
    expect(f.service.getById(job.schedule_id)?.snapshot_payload.window_readiness_manifest?.requirements).toEqual([
      requirement,
    ]);
  });

  it.each([
    [
      "missing windows",
      async () => ({
        ...ready(),
        ready: false,
        missing: [
          { requirement_id: "a", reason: "Editor is closed." },
          { requirement_id: "b", reason: "Mail is closed." },
        ],
      }),
      "Editor is closed. Mail is closed.",
    ],
    ["no reasons", async () => ({ ...ready(), ready: false }), "Halyx could not prepare required windows."],
    [
      "a throwing preparation",
      async () => Promise.reject(new Error("window list unavailable")),
      "window list unavailable",
    ],
  ])("%s defers the job every minute and never auto-pauses it", async (_name, prepare, error) => {
    const f = scheduleFixture();
    vi.mocked(f.runtime.prepareWindows).mockImplementation(prepare);
    const job = dueJob(f, { recurrence: daily(), auto_pause_after_failures: 1 });
    for (let i = 0; i < 3; i += 1) {
      f.setNow(f.service.getById(job.schedule_id)!.next_run_at);
      await f.service.tick();
    }
    expect(f.service.getById(job.schedule_id)).toMatchObject({
      enabled: true,
      last_status: "waiting_for_window",
      last_error: error,
    });
    expect(f.fake.engine.loadPlanAndStart).not.toHaveBeenCalled();
    expect(f.runtime.notify).not.toHaveBeenCalled();
    await expect(f.service.runNow(job.schedule_id)).rejects.toThrow(error);
  });

  it("disables a job whose deferral would pass its end", async () => {
    const f = scheduleFixture();
    vi.mocked(f.runtime.prepareWindows).mockResolvedValue({ ...ready(), ready: false });
    const job = dueJob(f, { recurrence: { ...daily(), end_at: at(16, 9, 0) + 30000 } });
    await f.service.tick();
    expect(f.service.getById(job.schedule_id)).toMatchObject({ enabled: false, next_run_at: SCHEDULE_SENTINEL });
  });

  it("auto-pauses after the set number of failed runs", async () => {
    const f = scheduleFixture();
    const job = dueJob(f, { recurrence: daily(), auto_pause_after_failures: 2 });
    for (let i = 0; i < 2; i += 1) {
      f.setNow(f.service.getById(job.schedule_id)!.next_run_at);
      await f.service.tick();
      f.finish("failed");
      await flush();
    }
    expect(f.service.getById(job.schedule_id)).toMatchObject({
      enabled: false,
      next_run_at: SCHEDULE_SENTINEL,
      last_status: "failed",
      last_error: "Run failed (2 consecutive failures).",
    });
    expect(f.runtime.notify).toHaveBeenCalledWith({
      kind: "schedule_paused",
      severity: "warn",
      title: "Schedule paused: Notes",
      body: "Auto-paused after 2 consecutive failed runs. Fix the mission, then re-enable it from the Schedule tab.",
    });
    expect(f.logs).toContain(
      `warn mission.schedule Auto-paused "Notes" after 2 consecutive failed runs. | schedule_id=${job.schedule_id}`,
    );
  });

  it("acts only on its own child's completion and lets go when another plan loads", async () => {
    const f = scheduleFixture();
    const job = dueJob(f, {
      recurrence: daily(),
      verification_policy: "strict",
      watch: { storageKey: "note", mode: "any_change" },
    });
    await f.service.tick();
    expect(f.fake.engine.setVerificationPolicyOverride).toHaveBeenLastCalledWith("strict");
    f.finish("failed", "plan_other");
    await flush();
    expect(f.service.getById(job.schedule_id)?.last_status).toBe("started");
    f.fake.engine.loadPlan({ ...hostPlan(), id: "plan_user" });
    expect(f.fake.engine.setVerificationPolicyOverride).toHaveBeenLastCalledWith(null);
    f.finish("failed");
    await flush();
    expect(f.service.getById(job.schedule_id)?.last_status).toBe("started");
    expect(f.runtime.evaluateWatch).not.toHaveBeenCalled();
  });

  it("evaluates the watch after its child completes", async () => {
    const f = scheduleFixture();
    const job = dueJob(f, { recurrence: daily(), watch: { storageKey: "note", mode: "any_change" } });
    await f.service.tick();
    f.finish("completed");
    await flush();
    expect(f.runtime.evaluateWatch).toHaveBeenCalledWith(expect.objectContaining({ schedule_id: job.schedule_id }));
  });

  it("reports a start that throws and rethrows it", async () => {
    const f = scheduleFixture();
    f.fake.engine.loadPlanAndStart.mockRejectedValue(new Error("engine broke"));
    const job = dueJob(f);
    await expect(f.service.tick()).rejects.toThrow("engine broke");
    expect(f.service.getById(job.schedule_id)).toMatchObject({ last_status: "failed", last_error: "engine broke" });
    expect(f.logs).toContain('error mission.schedule Failed to start scheduled mission "Notes" | engine broke');
  });

  it("only loads the plan when auto start is off", async () => {
    const f = scheduleFixture();
    const job = dueJob(f, { recurrence: daily(), execution_options: { auto_start: false } });
    await f.service.tick();
    expect(f.fake.engine.loadPlan).toHaveBeenCalled();
    expect(f.fake.engine.loadPlanAndStart).not.toHaveBeenCalled();
    expect(f.logs.some((l) => l.includes("Scheduled mission loaded: Notes"))).toBe(true);
    expect(f.service.getById(job.schedule_id)?.run_count).toBe(1);
  });
});

describe("schedules with a Private Workspace", () => {
  const workspacePlan = () => ({
    ...hostPlan(),
    defaultExecutionTarget: { kind: "environment" as const, environmentId: "env_1" },
  });

  it.each([
    ["no workspace support", null, "environment_driver_unavailable: this build cannot start Private Workspaces."],
    [
      "a deleted workspace",
      {},
      "environment_not_found: the scheduled Private Workspace (env_1) no longer exists — reassign the schedule.",
    ],
    ["a failing start", { env_1: "stopped", fail: "browser would not start" }, "browser would not start"],
  ])("%s waits for the workspace", async (_name, spec, error) => {
    const f = scheduleFixture();
    if (spec) {
      const states = spec as Record<string, string>;
      f.runtime.workspaces = {
        get: (id) => (states[id] ? { name: "Marketing", state: states[id] } : undefined),
        ensureStarted: async () => {
          if (states.fail) throw new Error(states.fail);
        },
        stop: vi.fn(async () => {}),
      };
    }
    const job = f.service.createFromHistory(historyEntry(workspacePlan()), {
      name: "Notes",
      recurrence: daily(),
      auto_pause_after_failures: 2,
    });
    for (let i = 0; i < 2; i += 1) {
      f.setNow(f.service.getById(job.schedule_id)!.next_run_at);
      await f.service.tick();
    }
    expect(f.service.getById(job.schedule_id)).toMatchObject({
      last_status: "waiting_for_window",
      last_error: error,
      consecutive_environment_failures: 2,
      enabled: false,
    });
    expect(f.logs).toContain('warn mission.schedule Scheduled mission "Notes" is waiting for its Private Workspace.');
    expect(f.runtime.notify).toHaveBeenCalledWith(
      expect.objectContaining({
        body: "Its Private Workspace failed to start 2 times in a row. Fix the workspace, then re-enable the schedule.",
      }),
    );
  });

  it("requires a running workspace when told to, skips window checks for a workspace-only plan, and stops it after", async () => {
    const f = scheduleFixture();
    const stop = vi.fn(async () => {});
    let state = "stopped";
    f.runtime.workspaces = { get: () => ({ name: "Marketing", state }), ensureStarted: async () => {}, stop };
    const job = f.service.createFromHistory(historyEntry(workspacePlan()), {
      name: "Notes",
      recurrence: daily(),
      environment_policy: {
        environment_id: "env_1",
        startup: "require_running",
        shutdown: "stop_after_run",
        account_readiness: "best_effort",
      },
    });
    f.setNow(job.next_run_at);
    await f.service.tick();
    expect(f.service.getById(job.schedule_id)?.last_error).toBe(
      'environment_not_ready: "Notes" is stopped and this schedule requires it to already be running.',
    );
    state = "ready";
    f.setNow(f.service.getById(job.schedule_id)!.next_run_at);
    await f.service.tick();
    expect(f.runtime.prepareWindows).not.toHaveBeenCalled();
    expect(f.service.getById(job.schedule_id)).toMatchObject({
      last_status: "started",
      consecutive_environment_failures: 0,
    });
    f.finish("completed");
    await flush();
    expect(stop).toHaveBeenCalledWith("env_1");
  });
});

describe("routine schedules and recompiling", () => {
  it("enqueues a routine's items and starts the queue, or fails when nothing went in", async () => {
    const f = scheduleFixture();
    const job = f.service.createFromRoutine({ id: "r1", name: "Morning", items: [{}] }, { recurrence: daily() });
    f.setNow(job.next_run_at);
    await f.service.tick();
    expect(f.service.getById(job.schedule_id)).toMatchObject({
      last_status: "failed",
      last_error: "Routine is missing or has no runnable items.",
    });
    expect(f.logs).toContain('warn mission.schedule Scheduled routine "Routine: Morning" could not be enqueued.');
    vi.mocked(f.runtime.enqueueRoutine).mockReturnValue(2);
    await f.service.runNow(job.schedule_id);
    expect(f.runtime.startQueue).toHaveBeenCalled();
    expect(f.service.getById(job.schedule_id)).toMatchObject({ last_status: "manual_started", run_count: 1 });
    expect(f.logs).toContain(
      `info mission.schedule Manual routine started: Routine: Morning (2 items queued) | schedule_id=${job.schedule_id}\nroutine_id=r1`,
    );
    expect(f.fake.engine.loadPlanAndStart).not.toHaveBeenCalled();
  });

  it.each([
    ["a current recording", "found", 'Recompiled "Notes" from its current recording before the run.'],
    ["a missing recording", "missing", null],
    ["a failing load", "error", 'Recompile-before-run failed for "Notes" — using the frozen snapshot.'],
  ])("with %s", async (_name, kind, line) => {
    const f = scheduleFixture();
    const recording = recordingOf([recordedStep(1, "type", { text: "fresh" })]);
    vi.mocked(f.runtime.loadRecording).mockImplementation(async () => {
      if (kind === "error") throw new Error("disk");
      return kind === "found" ? recording : null;
    });
    const plan = { ...hostPlan(), metadata: { sourceRecordingId: recording.recordingId } };
    const job = f.service.createFromHistory(historyEntry(plan), {
      name: "Notes",
      recurrence: daily(),
      execution_options: { recompile_before_run: true },
    });
    f.setNow(job.next_run_at);
    await f.service.tick();
    const child = f.fake.engine.getState().plan!;
    if (kind === "found") {
      expect(child.metadata).toMatchObject({
        source: "macro",
        recompiled_before_run: true,
        sourceRecordingId: recording.recordingId,
      });
      expect(child.phases[0].failurePolicy).toBe("skip");
    } else expect(child.phases[0].steps[0].params.text).toBe("hello");
    if (line) expect(f.logs.some((l) => l.includes(line))).toBe(true);
  });
});
