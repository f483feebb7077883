// What a scheduled run leaves behind once it completes: the job's outcome, its watch, the end of
// its one-run verification policy, and the auto-pause when failures pile up. Each listener acts
// only on the completion of this start's child plan and goes when the engine takes another plan.

import type { RunTrace } from "../../plan/run";
import { SCHEDULE_SENTINEL, quotedName, type ScheduledMissionJob } from "./scheduleJob";
import type { ScheduleBook } from "./scheduleRun";
import { SCHEDULE_LOG_SOURCE, type ScheduleRuntime } from "./scheduleRuntime";

export function installRunListeners(
  runtime: ScheduleRuntime,
  book: ScheduleBook,
  job: ScheduledMissionJob,
  childId: string,
): () => void {
  const { engine } = runtime;
  let active = true;
  const remove = () => {
    if (!active) return;
    active = false;
    offComplete();
    offState();
    if (job.verification_policy) engine.setVerificationPolicyOverride(null);
  };
  const offComplete = engine.subscribeRunComplete((trace) => {
    if (!active || trace.planId !== childId) return;
    remove();
    void settle(runtime, book, job.schedule_id, trace);
  });
  // A plan loaded over the child means this start's completion will never come.
  const offState = engine.subscribe((state) => {
    if (active && state.plan && state.plan.id !== childId) remove();
  });
  return remove;
}

async function settle(runtime: ScheduleRuntime, book: ScheduleBook, scheduleId: string, trace: RunTrace) {
  const job = book.get(scheduleId);
  if (!job) return;
  if (job.watch?.storageKey) await runtime.evaluateWatch(job);
  const policy = job.environment_policy;
  if (policy?.shutdown === "stop_after_run" && runtime.workspaces)
    await runtime.workspaces.stop(policy.environment_id).catch(() => undefined);
  const current = book.get(scheduleId) ?? job;
  if (trace.outcome === "completed") {
    const next: ScheduledMissionJob = { ...current, last_status: "completed", consecutive_failures: 0 };
    delete next.last_error;
    return book.put(next);
  }
  const failures = (current.consecutive_failures ?? 0) + 1;
  const failed: ScheduledMissionJob = {
    ...current,
    last_status: "failed",
    consecutive_failures: failures,
    last_error: `Run failed (${failures} consecutive failure${failures === 1 ? "" : "s"}).`,
  };
  book.put(pauseAfterRunFailures(runtime, failed));
}

function reachedLimit(job: ScheduledMissionJob, count: number): boolean {
  const limit = job.auto_pause_after_failures;
  return job.enabled && typeof limit === "number" && limit > 0 && count >= limit;
}

function paused(runtime: ScheduleRuntime, job: ScheduledMissionJob, body: string): ScheduledMissionJob {
  runtime.notify({ kind: "schedule_paused", severity: "warn", title: `Schedule paused: ${job.name}`, body });
  return { ...job, enabled: false, next_run_at: SCHEDULE_SENTINEL };
}

function pauseAfterRunFailures(runtime: ScheduleRuntime, job: ScheduledMissionJob): ScheduledMissionJob {
  const count = job.consecutive_failures ?? 0;
  if (!reachedLimit(job, count)) return job;
  runtime.log(
    "warn",
    SCHEDULE_LOG_SOURCE,
    `Auto-paused ${quotedName(job)} after ${count} consecutive failed runs.`,
    `schedule_id=${job.schedule_id}`,
  );
  return paused(
    runtime,
    job,
    `Auto-paused after ${count} consecutive failed runs. Fix the mission, then re-enable it from the Schedule tab.`,
  );
}

export function pauseAfterWorkspaceFailures(runtime: ScheduleRuntime, job: ScheduledMissionJob): ScheduledMissionJob {
  const count = job.consecutive_environment_failures ?? 0;
  if (!reachedLimit(job, count)) return job;
  return paused(
    runtime,
    job,
    `Its Private Workspace failed to start ${count} times in a row. Fix the workspace, then re-enable the schedule.`,
  );
}
