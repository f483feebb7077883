import { describe, expect, it, vi } from "vitest";
import { ListenerSet } from "../../common/listenerSet";
import type { NotifyInput } from "../../log/notificationCenterService";
import type { MultiWindowMissionPlan } from "../../plan/planTypes";
import type { RunTrace, TraceStep } from "../../plan/run";
import type { ScheduledMissionJob, ScheduleStatus } from "../schedule/scheduleJob";
import { DistillNudgeService, shouldNudgeDistill } from "./distillNudgeService";
import { READINESS_NOTIFIED_KEY, type RunNotificationDeps, wireRunNotifications } from "./runNotifications";

class MemoryStorage {
  private readonly items = new Map<string, string>();
  getItem = (key: string) => this.items.get(key) ?? null;
  setItem = (key: string, value: string) => void this.items.set(key, value);
}

const NOON = new Date(2026, 11, 16, 12, 0, 0).getTime();

const step = (success: boolean, verdict?: "verified" | "failed"): TraceStep =>
  ({
    phaseId: "p1",
    stepId: `s${Math.random()}`,
    action: "click",
    runtimeParams: {},
    attempts: 1,
    success,
    elapsedMs: 5,
    ...(verdict && { verification: { verdict } }),
  }) as TraceStep;

const trace = (outcome: RunTrace["outcome"], steps: TraceStep[], planId = "plan_1"): RunTrace => ({
  planId,
  runId: `run_${planId}_100`,
  startedAt: 100,
  finishedAt: 200,
  outcome,
  steps,
  captureStats: {} as RunTrace["captureStats"],
});

function setup(options: { plan?: Partial<MultiWindowMissionPlan>; threshold?: number; storage?: MemoryStorage } = {}) {
  const posted: NotifyInput[] = [];
  const runs = new ListenerSet<RunTrace>();
  const settingsChanges = new ListenerSet();
  const usageChanges = new ListenerSet();
  const scheduleLists = new ListenerSet<readonly ScheduledMissionJob[]>();
  const settings = {
    notifications: { osEscalation: false, dailyTokenAlert: options.threshold ?? 0 },
    verification: { enforcement: "shadow" },
  };
  const usage = { todayTokens: 0, sessionCalls: 0 };
  const storage = options.storage ?? new MemoryStorage();
  const ready = { value: false };
  let now = NOON;
  const deps: RunNotificationDeps = {
    notify: (input) => void posted.push(input),
    setOsEscalation: vi.fn(),
    settings: { get: () => settings, subscribe: (l) => settingsChanges.subscribe(l) },
    engine: {
      getState: () => ({ plan: { id: "plan_1", goal: "Send the report", ...options.plan } as MultiWindowMissionPlan }),
      subscribeRunComplete: (l) => runs.subscribe(l),
    },
    verdicts: {
      rollup: (runId) =>
        runId === "run_plan_1_100"
          ? { runId, total: 4, pass: 2, fail: 1, inconclusive: 1, skipped: 0 }
          : { runId, total: 0, pass: 0, fail: 0, inconclusive: 0, skipped: 0 },
      list: () => [],
    },
    failureBrief: () => ({ findings: [{}], headline: "1 step went wrong — most likely the page changed." }),
    readiness: () => ({ ready: ready.value }),
    loadDistillNudges: async () => ({ shouldNudgeDistill, records: new DistillNudgeService(() => storage) }),
    skills: () => [],
    matchSkillsToGoal: () => [],
    schedules: { subscribe: (l) => scheduleLists.subscribe(l) },
    usage: { subscribe: (l) => usageChanges.subscribe(l), summary: () => usage },
    storage,
    now: () => now,
  };
  wireRunNotifications(deps);
  return {
    deps,
    posted,
    settings,
    usage,
    ready,
    storage,
    finish: (t: RunTrace) => runs.notify(t),
    changeSettings: () => settingsChanges.notify(undefined),
    changeUsage: () => usageChanges.notify(undefined),
    listSchedules: (jobs: Partial<ScheduledMissionJob>[]) => scheduleLists.notify(jobs as ScheduledMissionJob[]),
    later: (ms: number) => (now += ms),
  };
}

describe("run notifications", () => {
  it("posts a finished run with its verdict counts, and a failed one with the brief's headline", () => {
    const t = setup();
    t.finish(trace("completed", [step(true), step(true)]));
    t.finish(trace("failed", [step(true), step(false)], "plan_other"));
    expect(t.posted.filter((p) => p.kind.startsWith("run_"))).toEqual([
      {
        kind: "run_completed",
        severity: "success",
        title: "Run completed: Send the report",
        body: "2 step(s), 0 failed. Verdicts: 2✓ 1✗ 1◌.",
      },
      {
        kind: "run_failed",
        severity: "error",
        title: "Run failed: plan_other",
        body: "2 step(s), 1 failed. 1 step went wrong — most likely the page changed.",
      },
    ]);
  });

  it("is wired once per record, follows osEscalation, and a throwing source silences only its own part", () => {
    const t = setup();
    expect(wireRunNotifications(t.deps)).toBe(false);
    expect(t.deps.setOsEscalation).toHaveBeenLastCalledWith(false);
    t.settings.notifications.osEscalation = true;
    t.changeSettings();
    expect(t.deps.setOsEscalation).toHaveBeenLastCalledWith(true);
    t.deps.verdicts.rollup = () => {
      throw new Error("log unreadable");
    };
    t.finish(trace("completed", [step(true)]));
    expect(t.posted.map((p) => p.body)).toEqual(["1 step(s), 0 failed."]);
  });

  it("suggests distilling a verified clean run once a day per plan, never for a skill replay", async () => {
    const t = setup();
    const nudges = () => t.posted.filter((p) => p.kind === "skill_suggested");
    const verified = () => trace("completed", [step(true, "verified")]);
    t.finish(verified());
    await vi.waitFor(() => expect(nudges()).toHaveLength(1));
    t.finish(verified());
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(nudges()).toEqual([
      {
        kind: "skill_suggested",
        severity: "info",
        title: 'Save "Send the report" as a skill?',
        body: "This run completed with verified steps and no existing skill covers it — distill it in the Skills tab and future replays cost zero tokens.",
      },
    ]);
    t.later(24 * 3_600_000);
    t.finish(verified());
    await vi.waitFor(() => expect(nudges()).toHaveLength(2));

    const replay = setup({ plan: { metadata: { skillId: "sk_1" } } });
    replay.finish(verified());
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(replay.posted.some((p) => p.kind === "skill_suggested")).toBe(false);
  });

  it("notes verification readiness once, only in shadow enforcement", () => {
    const t = setup();
    t.finish(trace("completed", [step(true)]));
    t.ready.value = true;
    t.settings.verification.enforcement = "enforce";
    t.finish(trace("completed", [step(true)]));
    t.settings.verification.enforcement = "shadow";
    t.finish(trace("completed", [step(true)]));
    t.finish(trace("completed", [step(true)]));
    expect(t.posted.filter((p) => p.title === "Verification readiness reached")).toHaveLength(1);
    expect(t.storage.getItem(READINESS_NOTIFIED_KEY)).toBe("1");
    const restarted = setup({ storage: t.storage });
    restarted.ready.value = true;
    restarted.finish(trace("completed", [step(true)]));
    expect(restarted.posted.some((p) => p.title === "Verification readiness reached")).toBe(false);
  });

  it("stays silent on the first schedule list, then posts each change of status", () => {
    const t = setup();
    const job = (last_status: ScheduleStatus, last_error?: string) => ({
      schedule_id: "sched_1",
      name: "Morning",
      last_status,
      last_error,
    });
    t.listSchedules([job("failed", "window gone"), { schedule_id: "sched_2", name: "Evening" }]);
    expect(t.posted).toEqual([]);
    t.listSchedules([job("failed", "window gone"), { schedule_id: "sched_2", name: "Evening" }]);
    expect(t.posted).toEqual([]);
    const changes: [ScheduleStatus, string?][] = [
      ["started"],
      ["manual_failed", "engine busy"],
      ["waiting_for_window", "Missing: Inbox - Mail"],
      ["completed"],
      ["manual_started"],
    ];
    for (const [status, error] of changes) t.listSchedules([job(status, error)]);
    expect(t.posted.map((p) => [p.kind, p.severity, p.title, p.body])).toEqual([
      ["schedule_started", "info", "Scheduled mission started: Morning", undefined],
      ["schedule_blocked", "error", "Scheduled mission failed to start: Morning", "engine busy"],
      ["schedule_blocked", "warn", "Schedule waiting for windows: Morning", "Missing: Inbox - Mail"],
      ["schedule_started", "info", "Scheduled mission started: Morning", undefined],
    ]);
  });

  it("alerts once a day when today's tokens cross the threshold, and again after a restart", () => {
    const t = setup({ threshold: 50000 });
    t.usage.todayTokens = 49999;
    t.changeUsage();
    t.usage.todayTokens = 52345;
    t.usage.sessionCalls = 1203;
    t.changeUsage();
    t.changeUsage();
    expect(t.posted).toEqual([
      {
        kind: "budget_alert",
        severity: "warn",
        title: `Daily LLM spend crossed ${(50000).toLocaleString()} tokens (est.)`,
        body: `Estimated ${(52345).toLocaleString()} tokens today across ${(1203).toLocaleString()} call(s) this session.`,
      },
    ]);
    const restarted = setup({ threshold: 50000 });
    restarted.usage.todayTokens = 52345;
    restarted.changeUsage();
    expect(restarted.posted).toHaveLength(1);
    const off = setup({ threshold: 0 });
    off.usage.todayTokens = 10 ** 9;
    off.changeUsage();
    expect(off.posted).toEqual([]);
  });
});
