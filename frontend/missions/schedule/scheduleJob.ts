// A schedule as it is stored: snake_case fields kept as they are on disk, the validity rule for a
// stored or imported entry, and the order the list is always kept in.

import type { MultiWindowMissionPlan } from "../../plan/planTypes";
import { isPlainObject } from "../../plan/planTypes";
import { timedId } from "../queue/recordIds";
import type { VerificationPolicy } from "../../settings/settingsRecord";
import type { ScheduleWatch } from "../watches/watchTypes";
import { RECURRENCE_KINDS, type ScheduleRecurrence } from "./recurrence";

export const BUSY_DEFER_MS = 60000;
export const WINDOW_READINESS_DEFER_MS = 60000;
export const MISSED_RUN_GRACE_MS = 600000;
/** The next run of a schedule that will not run. */
export const SCHEDULE_SENTINEL = Number.MAX_SAFE_INTEGER;
export const SCHEDULE_STORAGE_KEY = "corvanthe_halyx_scheduled_mission_jobs_v1";
export const SCHEDULE_EXPORT_SCHEMA = "corvanthe-scheduled-missions-export-v1";

export type ScheduleStatus =
  | "never_run"
  | "started"
  | "manual_started"
  | "completed"
  | "failed"
  | "manual_failed"
  | "skipped_busy"
  | "skipped_disabled"
  | "waiting_for_window";

export interface EnvironmentPolicy {
  environment_id: string;
  startup: "start_if_needed" | "require_running";
  shutdown: "leave_running" | "stop_after_run";
  account_readiness: "best_effort";
}

/** What readiness keeps per required window; only the fields the scheduler reads are named. */
export interface ReadinessRequirementLike {
  requirement_id: string;
  original_window_id?: string;
  original_native_hwnd?: number;
  last_resolved_window_id?: string;
}

export interface ReadinessManifestLike {
  schema_version: number;
  captured_at: number;
  requirements: ReadinessRequirementLike[];
}

export interface SnapshotPayload {
  goal: string;
  plan: MultiWindowMissionPlan;
  saved_at: number;
  window_readiness_manifest?: ReadinessManifestLike;
  source_recording_id?: string;
}

export interface ExecutionOptions {
  auto_start: boolean;
  recompile_before_run?: boolean;
}

export interface ScheduledMissionJob {
  schedule_id: string;
  source_history_id: string;
  source_plan_id: string;
  name: string;
  enabled: boolean;
  created_at: number;
  updated_at: number;
  timezone: string;
  recurrence: ScheduleRecurrence;
  execution_options: ExecutionOptions;
  skip_if_busy: boolean;
  next_run_at: number;
  last_status: ScheduleStatus;
  last_error?: string;
  last_run_at?: number;
  last_child_plan_id?: string;
  run_count: number;
  consecutive_failures?: number;
  /** Workspace start failures in a row, counted apart from run failures. */
  consecutive_environment_failures?: number;
  snapshot_payload: SnapshotPayload;
  verification_policy?: VerificationPolicy;
  missed_run_policy?: "skip_to_next";
  watch?: ScheduleWatch;
  auto_pause_after_failures?: number;
  environment_policy?: EnvironmentPolicy;
  routine_id?: string;
}

const STRING_FIELDS = ["schedule_id", "source_history_id", "source_plan_id", "name", "timezone"] as const;
const BOOLEAN_FIELDS = ["enabled", "skip_if_busy"] as const;
const NUMBER_FIELDS = ["created_at", "updated_at", "next_run_at", "run_count"] as const;

export function isValidScheduledJob(value: unknown): value is ScheduledMissionJob {
  if (!isPlainObject(value)) return false;
  if (!STRING_FIELDS.every((f) => typeof value[f] === "string")) return false;
  if (!BOOLEAN_FIELDS.every((f) => typeof value[f] === "boolean")) return false;
  if (!NUMBER_FIELDS.every((f) => typeof value[f] === "number" && Number.isFinite(value[f]))) return false;
  const rule = value.recurrence;
  if (!isPlainObject(rule) || !RECURRENCE_KINDS.includes(rule.kind as never)) return false;
  if (typeof rule.time_of_day !== "string" || typeof rule.start_at !== "number") return false;
  const snapshot = value.snapshot_payload;
  if (!isPlainObject(snapshot) || typeof snapshot.goal !== "string" || typeof snapshot.saved_at !== "number")
    return false;
  return isPlainObject(snapshot.plan);
}

/** Soonest first; among equal times the newest schedule first. */
export function sortJobs(jobs: ScheduledMissionJob[]): ScheduledMissionJob[] {
  return jobs.sort((a, b) => a.next_run_at - b.next_run_at || b.created_at - a.created_at);
}

/** "{name}" in double quotes, as the scheduler's messages name a schedule. */
export function quotedName(job: Pick<ScheduledMissionJob, "name">): string {
  return `"${job.name}"`;
}

export function freshScheduleId(now: number, random: () => number = Math.random): string {
  const uuid = globalThis.crypto?.randomUUID?.();
  return uuid ? `sched_${uuid}` : timedId("sched_", { now: () => now, random });
}
