// The ways an occurrence is held back — a busy engine, windows not ready, a workspace that would
// not start — each recorded on the job and deferred by a minute; a deferral past the rule's end
// disables the job instead of keeping an occurrence that can never come.

import type { RunStatus } from "../../plan/run";
import { effectiveExecutionTarget } from "../../plan/executionTarget";
import type { MultiWindowMissionPlan } from "../../plan/planTypes";
import {
  BUSY_DEFER_MS,
  SCHEDULE_SENTINEL,
  WINDOW_READINESS_DEFER_MS,
  type ScheduledMissionJob,
  type ScheduleStatus,
} from "./scheduleJob";

const BUSY_STATUSES: ReadonlySet<string> = new Set(["running", "paused", "approval_needed"]);

export function isWorkflowBusy(status: RunStatus | string): boolean {
  return BUSY_STATUSES.has(status);
}

/** True when some step of the plan runs on the user's own desktop. */
export function planHasHostSteps(plan: MultiWindowMissionPlan): boolean {
  return (plan.phases ?? []).some((phase) =>
    (phase.steps ?? []).some((step) => effectiveExecutionTarget(plan, phase, step).kind === "host"),
  );
}

function deferred(job: ScheduledMissionJob, now: number, ms: number, status: ScheduleStatus, error: string) {
  const next = now + ms;
  const pastEnd = typeof job.recurrence.end_at === "number" && next > job.recurrence.end_at;
  return {
    ...job,
    last_status: status,
    last_error: error,
    updated_at: now,
    ...(pastEnd ? { enabled: false, next_run_at: SCHEDULE_SENTINEL } : { next_run_at: next }),
  };
}

export function applyBusyDefer(job: ScheduledMissionJob, now: number): ScheduledMissionJob {
  return deferred(job, now, BUSY_DEFER_MS, "skipped_busy", "Workflow engine is busy.");
}

export function applyWindowReadinessBlock(job: ScheduledMissionJob, now: number, error: string): ScheduledMissionJob {
  return deferred(job, now, WINDOW_READINESS_DEFER_MS, "waiting_for_window", error);
}

/** A workspace that could not be prepared; its failures are counted apart from run failures. */
export function applyEnvironmentBlock(job: ScheduledMissionJob, now: number, error: string): ScheduledMissionJob {
  return {
    ...deferred(job, now, WINDOW_READINESS_DEFER_MS, "waiting_for_window", error || "environment_start_failed"),
    consecutive_environment_failures: (job.consecutive_environment_failures ?? 0) + 1,
  };
}
