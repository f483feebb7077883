// The scheduler: frozen plans, recordings and routines run at recurring local times while the app
// is open. The list lives in local storage sorted by next run; every run goes through the engine.

import { ListenerSet } from "../../common/listenerSet";
import { WithReplaceableDependencies } from "../../common/replaceableDependencies";
import type { MacroRecording } from "../../macros/macroRecording";
import { StoredUserList } from "../../common/storedUserList";
import { nextOccurrence, localDateTime } from "./recurrence";
import { editedJob, jobFromHistory, jobFromRoutine, type ScheduleEdit, type ScheduleInput } from "./scheduleCreation";
import {
  MISSED_RUN_GRACE_MS,
  SCHEDULE_SENTINEL,
  SCHEDULE_STORAGE_KEY,
  sortJobs,
  type ScheduledMissionJob,
} from "./scheduleJob";
import { readScheduledJob } from "./scheduleRead";
import { executeSchedule, scheduledRecordingPlan, type ScheduleBook } from "./scheduleRun";
import {
  SCHEDULE_LOG_SOURCE,
  type ScheduleHistoryEntry,
  type ScheduleRoutine,
  type ScheduleRuntime,
} from "./scheduleRuntime";
import { exportSchedules, importedSchedules } from "./scheduleTransfer";

export type ScheduleListener = (jobs: ScheduledMissionJob[]) => void;

export class ScheduledMissionService extends WithReplaceableDependencies<ScheduleRuntime> {
  private jobs: ScheduledMissionJob[] | null = null;
  private readonly stored = new StoredUserList(() => this.deps.storage(), SCHEDULE_STORAGE_KEY, readScheduledJob);
  private readonly listeners = new ListenerSet<ScheduledMissionJob[]>();
  private ticking = false;
  private readonly book: ScheduleBook = {
    get: (id) => this.all().find((job) => job.schedule_id === id),
    put: (job) => this.replace(job),
    starting: false,
  };

  subscribe = (listener: ScheduleListener): (() => void) => this.listeners.subscribeWithCurrent(listener, this.list());

  list(): ScheduledMissionJob[] {
    return structuredClone(this.all());
  }

  getById(scheduleId: string): ScheduledMissionJob | undefined {
    const job = this.book.get(scheduleId);
    return job ? structuredClone(job) : undefined;
  }

  createFromHistory(
    entry: ScheduleHistoryEntry,
    input: ScheduleInput,
    now = this.deps.clock.now(),
  ): ScheduledMissionJob {
    const job = jobFromHistory(entry, input, this.context(now));
    this.add(job);
    return structuredClone(job);
  }

  createFromRoutine(routine: ScheduleRoutine, input: ScheduleInput, now = this.deps.clock.now()): ScheduledMissionJob {
    const job = jobFromRoutine(routine, input, this.context(now));
    this.add(job);
    return structuredClone(job);
  }

  /** Puts a recording's plan into mission history so the schedule form can take it from there. */
  createFromMacro(
    recording: MacroRecording,
    options: { goal: string; windowMap?: Record<string, string>; parameterValues?: Record<string, string> },
  ): { historyEntry: ScheduleHistoryEntry; defaultName: string } {
    const plan = scheduledRecordingPlan(recording, options.goal, {
      ...(options.windowMap ? { windowMap: options.windowMap } : {}),
      ...(options.parameterValues ? { parameterValues: options.parameterValues } : {}),
    });
    const historyEntry = this.deps.upsertMacroPlan(recording, plan);
    return { historyEntry, defaultName: options.goal.trim() || recording.displayName };
  }

  update(scheduleId: string, patch: ScheduleEdit): ScheduledMissionJob | undefined {
    const job = this.book.get(scheduleId);
    if (!job) return undefined;
    const { job: next, watchCleared } = editedJob(job, patch, this.deps.clock.now());
    if (watchCleared) this.deps.clearWatchState(scheduleId);
    this.replace(next);
    return structuredClone(next);
  }

  remove(scheduleId: string): void {
    const jobs = this.all();
    const kept = jobs.filter((job) => job.schedule_id !== scheduleId);
    if (kept.length === jobs.length) return;
    this.deps.clearWatchState(scheduleId);
    this.commit(kept);
  }

  setEnabled(scheduleId: string, enabled: boolean): ScheduledMissionJob | undefined {
    return this.update(scheduleId, { enabled });
  }

  /** A run by hand: rejects with the job's error when it cannot start. */
  async runNow(scheduleId: string): Promise<void> {
    await executeSchedule(this.deps, this.book, scheduleId, true);
  }

  reconcileMissedRuns(now = this.deps.clock.now(), grace = MISSED_RUN_GRACE_MS): number {
    let skipped = 0;
    const jobs = this.all().map((job) => {
      const late =
        job.enabled &&
        job.missed_run_policy === "skip_to_next" &&
        job.next_run_at !== SCHEDULE_SENTINEL &&
        now - job.next_run_at >= grace;
      if (!late) return job;
      skipped += 1;
      const next = nextOccurrence(job.recurrence, now);
      return {
        ...job,
        ...(next === null ? { enabled: false, next_run_at: SCHEDULE_SENTINEL } : { next_run_at: next }),
        last_error: `Missed occurrence at ${localDateTime(job.next_run_at)} skipped per missed-run policy.`,
        updated_at: now,
      };
    });
    if (skipped > 0) {
      this.commit(jobs);
      this.deps.log("info", SCHEDULE_LOG_SOURCE, `Skipped ${skipped} missed occurrence(s) per missed-run policy.`);
    }
    return skipped;
  }

  /** Runs every due job, one after another; a tick while one is in flight returns at once. */
  async tick(now = this.deps.clock.now()): Promise<void> {
    if (this.ticking) return;
    this.ticking = true;
    try {
      const due = this.all().filter((job) => job.enabled && job.next_run_at <= now);
      for (const { schedule_id } of due) {
        const current = this.book.get(schedule_id);
        if (!current || !current.enabled || current.next_run_at > now) continue;
        await executeSchedule(this.deps, this.book, schedule_id, false, now);
      }
    } finally {
      this.ticking = false;
    }
  }

  exportJson(): string {
    return exportSchedules(this.all(), this.deps.clock.now());
  }

  /** The user's clear of every schedule, each with its watch state, and of what could not be read. */
  clearAll(): void {
    for (const job of this.all()) this.deps.clearWatchState(job.schedule_id);
    this.stored.forgetUnread();
    this.commit([]);
  }

  importJson(text: string): { ok: true; count: number } | { ok: false; error: string } {
    const result = importedSchedules(text, this.deps.clock.now());
    if (!result.ok) return result;
    const incoming = new Set(result.jobs.map((job) => job.schedule_id));
    this.commit([...this.all().filter((job) => !incoming.has(job.schedule_id)), ...result.jobs]);
    return { ok: true, count: result.jobs.length };
  }

  private context(now: number) {
    return {
      now,
      timezone: this.deps.timezone(),
      manifestFor: (plan: ScheduleHistoryEntry["plan"]) => this.deps.buildReadinessManifest(plan, now),
    };
  }

  private all(): ScheduledMissionJob[] {
    if (this.jobs === null) this.jobs = sortJobs(this.stored.read());
    return this.jobs;
  }

  private add(job: ScheduledMissionJob): void {
    this.commit([...this.all(), job]);
  }

  private replace(job: ScheduledMissionJob): void {
    const jobs = this.all();
    const at = jobs.findIndex((j) => j.schedule_id === job.schedule_id);
    if (at < 0) return;
    const next = [...jobs];
    next[at] = job;
    this.commit(next);
  }

  private commit(jobs: ScheduledMissionJob[]): void {
    this.jobs = sortJobs(jobs);
    this.stored.write(this.jobs);
    this.listeners.notify(this.list());
  }
}
