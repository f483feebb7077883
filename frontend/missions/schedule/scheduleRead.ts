// How a stored, imported or restored value is read back as a schedule: the members every schedule
// must hold are checked as before, the plan is read as the history reads one, and every other member
// a view, the scheduler or a watch reads is taken by its type; a wrong type takes the member's
// default or leaves the member out.

import { numberOr, oneOf, put, readEach, textOr, unknownMembers } from "../../common/readByType";
import { isFiniteNumber, isPlainObject } from "../../plan/planTypes";
import type { VerificationPolicy } from "../../settings/settingsRecord";
import { readStoredPlan } from "../queue/queueItems";
import { readStoredManifest } from "../readiness/readinessManifest";
import { type ScheduleWatch, readWatchAction } from "../watches/watchTypes";
import type { ScheduleRecurrence } from "./recurrence";
import {
  type EnvironmentPolicy,
  type ExecutionOptions,
  type ScheduleStatus,
  type ScheduledMissionJob,
  type SnapshotPayload,
  isValidScheduledJob,
} from "./scheduleJob";

type Json = Record<string, unknown>;

const STATUSES: readonly ScheduleStatus[] = [
  "never_run",
  "started",
  "manual_started",
  "completed",
  "failed",
  "manual_failed",
  "skipped_busy",
  "skipped_disabled",
  "waiting_for_window",
];
const POLICIES: readonly VerificationPolicy[] = ["lenient", "standard", "strict"];
const STARTUPS: readonly EnvironmentPolicy["startup"][] = ["start_if_needed", "require_running"];
const SHUTDOWNS: readonly EnvironmentPolicy["shutdown"][] = ["leave_running", "stop_after_run"];
const TIME_OF_DAY = /^([01]\d|2[0-3]):([0-5]\d)$/;

function readRecurrence(value: Json): ScheduleRecurrence | null {
  if (typeof value.time_of_day !== "string" || !TIME_OF_DAY.test(value.time_of_day)) return null;
  const rule: ScheduleRecurrence = {
    ...value,
    kind: value.kind as ScheduleRecurrence["kind"],
    time_of_day: value.time_of_day,
    start_at: value.start_at as number,
  };
  for (const key of ["end_at", "day_of_month", "max_runs"] as const)
    if (key in rule && !isFiniteNumber(rule[key])) delete rule[key];
  if ("days_of_week" in rule)
    rule.days_of_week = (Array.isArray(rule.days_of_week) ? rule.days_of_week : []).filter(isFiniteNumber);
  return rule;
}

function readSnapshot(value: Json): SnapshotPayload | null {
  const plan = readStoredPlan(value.plan);
  if (!plan) return null;
  const snapshot: SnapshotPayload = {
    ...value,
    goal: value.goal as string,
    plan,
    saved_at: value.saved_at as number,
  };
  delete snapshot.window_readiness_manifest;
  put(snapshot, "window_readiness_manifest", readStoredManifest(value.window_readiness_manifest) ?? undefined);
  delete snapshot.source_recording_id;
  put(snapshot, "source_recording_id", textOr(value.source_recording_id, undefined));
  return snapshot;
}

function readExecutionOptions(value: unknown): ExecutionOptions {
  const stored = isPlainObject(value) ? value : {};
  const options: ExecutionOptions = { auto_start: stored.auto_start === true };
  if (typeof stored.recompile_before_run === "boolean") options.recompile_before_run = stored.recompile_before_run;
  return options;
}

/** A schedule's watch, or nothing when it names no storage key and mode. */
export function readScheduleWatch(value: unknown): ScheduleWatch | undefined {
  if (!isPlainObject(value) || typeof value.storageKey !== "string" || typeof value.mode !== "string") return undefined;
  const watch: ScheduleWatch = { storageKey: value.storageKey, mode: value.mode };
  put(watch, "expected", textOr(value.expected, undefined));
  put(watch, "action", readWatchAction(value.action));
  return watch;
}

function readEnvironmentPolicy(value: unknown): EnvironmentPolicy | undefined {
  if (!isPlainObject(value) || typeof value.environment_id !== "string") return undefined;
  return {
    environment_id: value.environment_id,
    startup: oneOf(STARTUPS, value.startup) ?? "start_if_needed",
    shutdown: oneOf(SHUTDOWNS, value.shutdown) ?? "leave_running",
    account_readiness: "best_effort",
  };
}

const OPTIONAL_NUMBERS = [
  "last_run_at",
  "consecutive_failures",
  "consecutive_environment_failures",
  "auto_pause_after_failures",
] as const;
const OPTIONAL_TEXTS = ["last_error", "last_child_plan_id", "routine_id"] as const;
const JOB_MEMBERS = [
  "recurrence",
  "snapshot_payload",
  "execution_options",
  "last_status",
  "verification_policy",
  "missed_run_policy",
  "watch",
  "environment_policy",
  ...OPTIONAL_NUMBERS,
  ...OPTIONAL_TEXTS,
];

/** A stored, imported or restored value as a schedule, or null when it cannot be made one. */
export function readScheduledJob(value: unknown): ScheduledMissionJob | null {
  if (!isValidScheduledJob(value)) return null;
  const stored = value as unknown as Json;
  const recurrence = readRecurrence(stored.recurrence as Json);
  const snapshot = readSnapshot(stored.snapshot_payload as Json);
  if (!recurrence || !snapshot) return null;
  const job: ScheduledMissionJob = {
    // The members every schedule holds were checked above; they are among the ones kept as stored.
    ...(unknownMembers(stored, JOB_MEMBERS) as unknown as ScheduledMissionJob),
    recurrence,
    snapshot_payload: snapshot,
    execution_options: readExecutionOptions(stored.execution_options),
    last_status: oneOf(STATUSES, stored.last_status) ?? "never_run",
  };
  for (const key of OPTIONAL_NUMBERS) put(job, key, numberOr(stored[key], undefined));
  for (const key of OPTIONAL_TEXTS) put(job, key, textOr(stored[key], undefined));
  put(job, "verification_policy", oneOf(POLICIES, stored.verification_policy));
  if (stored.missed_run_policy === "skip_to_next") job.missed_run_policy = "skip_to_next";
  put(job, "watch", readScheduleWatch(stored.watch));
  put(job, "environment_policy", readEnvironmentPolicy(stored.environment_policy));
  return job;
}

/** The schedules of a stored or imported list; anything but a list reads as empty. */
export function readScheduledJobs(value: unknown): ScheduledMissionJob[] {
  return readEach(value, readScheduledJob);
}
