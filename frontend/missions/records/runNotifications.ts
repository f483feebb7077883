// Turns finished runs, schedule status changes, distil suggestions, verification readiness and the
// daily token budget into notifications. Wired once at start-up; every part swallows its own
// failures so one broken source never silences the others.

import type { NotifyInput } from "../../log/notificationCenterService";
import type { MultiWindowMissionPlan } from "../../plan/planTypes";
import type { RunTrace } from "../../plan/run";
import type { VerdictLogEntry } from "../../plan/verdicts";
import type { ScheduledMissionJob, ScheduleStatus } from "../schedule/scheduleJob";
import type { VerdictRollup } from "./runReport";
import { localDayKey } from "../../common/localDay";
import type { NudgeSkill, shouldNudgeDistill } from "./distillNudgeService";

export const READINESS_NOTIFIED_KEY = "corvanthe_halyx_enforcement_ready_notified_v1";

export interface RunNotificationSettings {
  notifications: { osEscalation: boolean; dailyTokenAlert: number };
  verification: { enforcement: string };
}

/** What the wiring reads and where it posts; the composition hands in the real services. */
export interface RunNotificationDeps<Skill extends NudgeSkill = NudgeSkill> {
  notify(input: NotifyInput): void;
  setOsEscalation(on: boolean): void;
  settings: { get(): RunNotificationSettings; subscribe(listener: () => void): () => void };
  engine: {
    getState(): { plan: MultiWindowMissionPlan | null };
    subscribeRunComplete(listener: (trace: RunTrace) => void): () => void;
  };
  verdicts: { rollup(runId: string): VerdictRollup; list(): readonly VerdictLogEntry[] };
  /** The failure brief's headline and finding count for a run. */
  failureBrief(runId: string): { findings: readonly unknown[]; headline: string };
  readiness(entries: readonly VerdictLogEntry[]): { ready: boolean };
  /** The distil nudge, loaded at the first completed run that asks for it. */
  loadDistillNudges(): Promise<{
    shouldNudgeDistill: typeof shouldNudgeDistill;
    records: { readNudgedDays(): Record<string, string>; markNudged(planId: string, now: number): void };
  }>;
  skills(): readonly Skill[];
  matchSkillsToGoal(goal: string, skills: readonly Skill[]): readonly unknown[];
  schedules?: { subscribe(listener: (jobs: readonly ScheduledMissionJob[]) => void): () => void };
  usage: {
    subscribe(listener: () => void): () => void;
    /** Today's estimated tokens and the calls counted since the page loaded. */
    summary(): { todayTokens: number; sessionCalls: number };
  };
  storage: Pick<Storage, "getItem" | "setItem"> | null;
  now(): number;
}

const wired = new WeakSet<object>();

/** Swallows what a part throws: a notification is never worth a broken run. */
function guarded<Args extends unknown[]>(part: (...args: Args) => void): (...args: Args) => void {
  return (...args) => {
    try {
      part(...args);
    } catch {
      // Nothing to report to: the feed itself may be what failed.
    }
  };
}

const grouped = (n: number) => n.toLocaleString();

/**
 * Subscribes the notifications once per dependency record; a second call with the same record
 * does nothing and answers false.
 */
export function wireRunNotifications<Skill extends NudgeSkill>(deps: RunNotificationDeps<Skill>): boolean {
  if (wired.has(deps)) return false;
  wired.add(deps);

  const followSettings = guarded(() => deps.setOsEscalation(deps.settings.get().notifications.osEscalation === true));
  followSettings();
  deps.settings.subscribe(followSettings);

  deps.engine.subscribeRunComplete((trace) => {
    const goal = goalOf(deps, trace);
    guarded(() => notifyRun(deps, trace, goal))();
    if (trace.outcome === "completed") void nudgeDistill(deps, trace, goal).catch(() => undefined);
    guarded(() => noteReadiness(deps))();
  });

  if (deps.schedules) deps.schedules.subscribe(guarded(scheduleWatcher(deps)));

  const alerted = { day: "" };
  deps.usage.subscribe(guarded(() => budgetAlert(deps, alerted)));
  return true;
}

function goalOf(deps: RunNotificationDeps<NudgeSkill>, trace: RunTrace): string {
  try {
    const plan = deps.engine.getState().plan;
    return plan && plan.id === trace.planId ? plan.goal : trace.planId;
  } catch {
    return trace.planId;
  }
}

const runIdOf = (trace: RunTrace) => trace.runId || `run_${trace.planId}_${trace.startedAt}`;

function notifyRun(deps: RunNotificationDeps<NudgeSkill>, trace: RunTrace, goal: string): void {
  const failed = trace.outcome === "failed";
  const runId = runIdOf(trace);
  const failedSteps = trace.steps.filter((step) => !step.success).length;
  let body = `${trace.steps.length} step(s), ${failedSteps} failed.`;
  try {
    const rollup = deps.verdicts.rollup(runId);
    if (rollup.total > 0) body += ` Verdicts: ${rollup.pass}✓ ${rollup.fail}✗ ${rollup.inconclusive}◌.`;
  } catch {
    // The counts are extra; the run's own line still goes out.
  }
  if (failed) {
    try {
      const brief = deps.failureBrief(runId);
      if (brief.findings.length > 0) body += ` ${brief.headline}`;
    } catch {
      // Without a brief the notification says what the trace says.
    }
  }
  deps.notify({
    kind: failed ? "run_failed" : "run_completed",
    severity: failed ? "error" : "success",
    title: `${failed ? "Run failed" : "Run completed"}: ${goal}`,
    body,
  });
}

async function nudgeDistill<Skill extends NudgeSkill>(
  deps: RunNotificationDeps<Skill>,
  trace: RunTrace,
  goal: string,
): Promise<void> {
  // A skill replay runs a fresh copy of the skill's plan, which no skill names by id.
  const plan = deps.engine.getState().plan;
  if (plan?.id === trace.planId && typeof plan.metadata?.skillId === "string") return;
  const { shouldNudgeDistill, records } = await deps.loadDistillNudges();
  const now = deps.now();
  const decision = shouldNudgeDistill({
    trace,
    goal,
    skills: deps.skills(),
    nudgedDays: records.readNudgedDays(),
    nowMs: now,
    matchSkillsToGoal: deps.matchSkillsToGoal,
  });
  if (!decision.nudge) return;
  records.markNudged(trace.planId, now);
  deps.notify({
    kind: "skill_suggested",
    severity: "info",
    title: `Save "${goal}" as a skill?`,
    body: "This run completed with verified steps and no existing skill covers it — distill it in the Skills tab and future replays cost zero tokens.",
  });
}

function noteReadiness(deps: RunNotificationDeps<NudgeSkill>): void {
  if (deps.settings.get().verification.enforcement !== "shadow") return;
  if (deps.storage?.getItem(READINESS_NOTIFIED_KEY) === "1") return;
  if (!deps.readiness(deps.verdicts.list()).ready) return;
  deps.storage?.setItem(READINESS_NOTIFIED_KEY, "1");
  deps.notify({
    kind: "info",
    severity: "info",
    title: "Verification readiness reached",
    body: "Shadow verification looks stable — consider enabling enforcement in Settings.",
  });
}

const STARTED: readonly ScheduleStatus[] = ["started", "manual_started"];
const FAILED: readonly ScheduleStatus[] = ["failed", "manual_failed"];

/** The first list only records where each schedule stands; later lists post what changed. */
function scheduleWatcher(deps: RunNotificationDeps<NudgeSkill>) {
  let last: Map<string, ScheduleStatus> | null = null;
  return (jobs: readonly ScheduledMissionJob[]) => {
    const seen = new Map(jobs.map((job) => [job.schedule_id, job.last_status ?? "never_run"] as const));
    const previous = last;
    last = seen;
    if (!previous) return;
    for (const job of jobs) {
      const status = seen.get(job.schedule_id)!;
      if (previous.get(job.schedule_id) === status) continue;
      const error = job.last_error;
      if (STARTED.includes(status))
        deps.notify({ kind: "schedule_started", severity: "info", title: `Scheduled mission started: ${job.name}` });
      else if (FAILED.includes(status))
        deps.notify({
          kind: "schedule_blocked",
          severity: "error",
          title: `Scheduled mission failed to start: ${job.name}`,
          body: error,
        });
      else if (status === "waiting_for_window")
        deps.notify({
          kind: "schedule_blocked",
          severity: "warn",
          title: `Schedule waiting for windows: ${job.name}`,
          body: error,
        });
    }
  };
}

function budgetAlert(deps: RunNotificationDeps<NudgeSkill>, alerted: { day: string }): void {
  const threshold = deps.settings.get().notifications.dailyTokenAlert;
  if (!(threshold > 0)) return;
  const today = localDayKey(deps.now());
  if (alerted.day === today) return;
  const usage = deps.usage.summary();
  if (usage.todayTokens < threshold) return;
  alerted.day = today;
  deps.notify({
    kind: "budget_alert",
    severity: "warn",
    title: `Daily LLM spend crossed ${grouped(threshold)} tokens (est.)`,
    body: `Estimated ${grouped(usage.todayTokens)} tokens today across ${grouped(usage.sessionCalls)} call(s) this session.`,
  });
}
