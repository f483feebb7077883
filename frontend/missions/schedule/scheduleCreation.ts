// Building a new schedule from a history entry or a routine, and applying an edit to one: the
// next run is always recomputed from now, and a rule with no occurrence leaves the job disabled.

import type { MultiWindowMissionPlan } from "../../plan/planTypes";
import type { VerificationPolicy } from "../../settings/settingsRecord";
import { nextOccurrenceFromNow, type ScheduleRecurrence } from "./recurrence";
import {
  SCHEDULE_SENTINEL,
  freshScheduleId,
  type EnvironmentPolicy,
  type ExecutionOptions,
  type ReadinessManifestLike,
  type ScheduledMissionJob,
} from "./scheduleJob";
import type { ScheduleHistoryEntry, ScheduleRoutine } from "./scheduleRuntime";
import type { ScheduleWatch } from "../watches/watchTypes";

export interface ScheduleInput {
  name?: string;
  enabled?: boolean;
  recurrence: ScheduleRecurrence;
  execution_options?: Partial<ExecutionOptions>;
  skip_if_busy?: boolean;
  window_readiness_manifest?: ReadinessManifestLike;
  verification_policy?: VerificationPolicy;
  missed_run_policy?: "skip_to_next";
  watch?: ScheduleWatch;
  auto_pause_after_failures?: number;
  environment_policy?: EnvironmentPolicy;
}

export type ScheduleEdit = Partial<Omit<ScheduledMissionJob, "schedule_id" | "execution_options">> & {
  execution_options?: Partial<ExecutionOptions>;
  window_readiness_manifest?: ReadinessManifestLike;
};

interface Context {
  now: number;
  timezone: string;
  manifestFor(plan: MultiWindowMissionPlan): ReadinessManifestLike;
}

/** The enabled state and next run of a rule asked to be enabled or not. */
function scheduled(rule: ScheduleRecurrence, wantEnabled: boolean, now: number) {
  const next = wantEnabled ? nextOccurrenceFromNow(rule, now) : null;
  return next === null ? { enabled: false, next_run_at: SCHEDULE_SENTINEL } : { enabled: true, next_run_at: next };
}

function positiveInteger(value: unknown): number | undefined {
  return typeof value === "number" && Number.isInteger(value) && value > 0 ? value : undefined;
}

function defaultEnvironmentPolicy(plan: MultiWindowMissionPlan): EnvironmentPolicy | undefined {
  const target = plan.defaultExecutionTarget;
  if (target?.kind !== "environment" || !target.environmentId) return undefined;
  return {
    environment_id: target.environmentId,
    startup: "start_if_needed",
    shutdown: "leave_running",
    account_readiness: "best_effort",
  };
}

function baseJob(
  input: ScheduleInput,
  context: Context,
  fields: Pick<ScheduledMissionJob, "source_history_id" | "source_plan_id" | "name" | "snapshot_payload">,
): ScheduledMissionJob {
  const { now } = context;
  return {
    schedule_id: freshScheduleId(now),
    ...fields,
    ...scheduled(input.recurrence, input.enabled ?? true, now),
    created_at: now,
    updated_at: now,
    timezone: context.timezone,
    recurrence: structuredClone(input.recurrence),
    execution_options: { auto_start: input.execution_options?.auto_start ?? true },
    skip_if_busy: input.skip_if_busy ?? true,
    last_status: "never_run",
    run_count: 0,
  };
}

export function jobFromHistory(
  entry: ScheduleHistoryEntry,
  input: ScheduleInput,
  context: Context,
): ScheduledMissionJob {
  const plan = structuredClone(entry.plan);
  const recordingId = plan.metadata?.sourceRecordingId;
  const job = baseJob(input, context, {
    source_history_id: entry.id,
    source_plan_id: plan.id,
    name: input.name?.trim() || entry.goal.trim() || "Scheduled mission",
    snapshot_payload: {
      goal: entry.goal,
      plan,
      saved_at: entry.savedAt,
      window_readiness_manifest: input.window_readiness_manifest
        ? structuredClone(input.window_readiness_manifest)
        : context.manifestFor(plan),
      ...(typeof recordingId === "string" ? { source_recording_id: recordingId } : {}),
    },
  });
  if (input.execution_options?.recompile_before_run !== undefined)
    job.execution_options.recompile_before_run = input.execution_options.recompile_before_run;
  if (input.verification_policy) job.verification_policy = input.verification_policy;
  if (input.missed_run_policy === "skip_to_next") job.missed_run_policy = "skip_to_next";
  if (input.watch?.storageKey) job.watch = structuredClone(input.watch);
  const pauseAfter = positiveInteger(input.auto_pause_after_failures);
  if (pauseAfter) job.auto_pause_after_failures = pauseAfter;
  const policy = input.environment_policy ?? defaultEnvironmentPolicy(plan);
  if (policy) job.environment_policy = { ...policy };
  return job;
}

export function routinePlaceholderPlan(routine: ScheduleRoutine): MultiWindowMissionPlan {
  return {
    id: `routine_plan_${routine.id}`,
    goal: `Routine: ${routine.name}`,
    chatId: "routine",
    phases: [],
    metadata: { source: "routine", routine_id: routine.id },
  };
}

export function jobFromRoutine(routine: ScheduleRoutine, input: ScheduleInput, context: Context): ScheduledMissionJob {
  const plan = routinePlaceholderPlan(routine);
  const job = baseJob(input, context, {
    source_history_id: `routine:${routine.id}`,
    source_plan_id: plan.id,
    name: input.name?.trim() || `Routine: ${routine.name}`,
    snapshot_payload: { goal: `Routine: ${routine.name} (${routine.items.length} items)`, plan, saved_at: context.now },
  });
  job.routine_id = routine.id;
  if (input.missed_run_policy === "skip_to_next") job.missed_run_policy = "skip_to_next";
  const pauseAfter = positiveInteger(input.auto_pause_after_failures);
  if (pauseAfter) job.auto_pause_after_failures = pauseAfter;
  return job;
}

/** The job after an edit; `watchCleared` says the edit named a watch without a storage key. */
export function editedJob(
  job: ScheduledMissionJob,
  patch: ScheduleEdit,
  now: number,
): { job: ScheduledMissionJob; watchCleared: boolean } {
  const { execution_options, window_readiness_manifest, ...rest } = patch;
  const next: ScheduledMissionJob = { ...job, ...structuredClone(rest), updated_at: now };
  if (typeof patch.name !== "string" || !patch.name.trim()) next.name = job.name;
  if (execution_options) next.execution_options = { ...job.execution_options, ...execution_options };
  if (window_readiness_manifest)
    next.snapshot_payload = {
      ...next.snapshot_payload,
      window_readiness_manifest: structuredClone(window_readiness_manifest),
    };
  if (patch.recurrence !== undefined || patch.enabled === true) {
    if (patch.enabled === true) {
      next.consecutive_failures = 0;
      next.consecutive_environment_failures = 0;
    }
    Object.assign(next, scheduled(next.recurrence, patch.enabled ?? job.enabled, now));
  } else if (patch.enabled === false) {
    Object.assign(next, { enabled: false, next_run_at: SCHEDULE_SENTINEL });
  }
  const watchCleared = patch.watch !== undefined && !patch.watch?.storageKey;
  if (watchCleared) delete next.watch;
  return { job: next, watchCleared };
}
