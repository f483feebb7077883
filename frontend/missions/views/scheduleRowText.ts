// What a schedule row says: next run, runs and status, its markers, the watch line and the
// readiness badge. Pure, over the job and the watch state, so the texts are checked without a DOM.

import { hasConsequentialStep } from "../../plan/consequenceClassifier";
import { readStoredManifest } from "../readiness/readinessManifest";
import type { WindowReadinessManifest } from "../readiness/readinessTypes";
import { localDateTime } from "../schedule/recurrence";
import { SCHEDULE_SENTINEL, type ScheduledMissionJob } from "../schedule/scheduleJob";
import type { WatchChange } from "../watches/watchStateStore";
import { plural } from "./panelText";

export const SCHEDULE_HINT =
  "Use Schedule on a Mission history row to run a frozen mission plan later. Halyx must be open for schedules to fire.";
export const SCHEDULE_FOOTNOTE =
  "Scheduled missions run only while Halyx is open or returns to the foreground. Frozen plans still use Halyx's existing window remapping after readiness preflight.";
export const CONSEQUENTIAL_TITLE =
  "This job's plan contains steps classified as consequential (send / submit / delete / pay…). They inherit approval gates at run time.";
export const EXPORTED_SCHEDULES = "Exported scheduled missions JSON.";

export const importedSchedulesText = (n: number) =>
  `Imported ${n} schedule(s) — ${n} disabled until you review and enable them.`;

export const scheduleExportFileName = (ms: number) => `corvanthe-scheduled-missions-${ms}.json`;

export function nextRunText(job: Pick<ScheduledMissionJob, "next_run_at">): string {
  return job.next_run_at === SCHEDULE_SENTINEL ? "Not scheduled" : localDateTime(job.next_run_at);
}

export type StatusTone = "ok" | "bad" | "plain";

export function runsText(job: Pick<ScheduledMissionJob, "run_count" | "last_status">): {
  text: string;
  tone: StatusTone;
} {
  const status = job.last_status === "never_run" ? "never run" : job.last_status.replace(/_/g, " ");
  const tone: StatusTone = job.last_status === "completed" ? "ok" : job.last_status === "failed" ? "bad" : "plain";
  return { text: `${job.run_count} run${plural(job.run_count)} · ${status}`, tone };
}

export interface RowMarker {
  text: string;
  title?: string;
}

const policyWords = (text: string) => text.replace(/_/g, " ");

export function rowMarkers(job: ScheduledMissionJob): RowMarker[] {
  const markers: RowMarker[] = [];
  if (job.routine_id) markers.push({ text: "· routine" });
  const env = job.environment_policy;
  if (env)
    markers.push({
      text: "· workspace",
      title: `Workspace startup: ${policyWords(env.startup)} · shutdown: ${policyWords(env.shutdown)}`,
    });
  const streak = job.consecutive_failures ?? 0;
  const limit = job.auto_pause_after_failures;
  if (streak > 0)
    markers.push({
      text: `· ${streak} fail streak${limit ? `/${limit}` : ""}`,
      title: limit ? `Auto-pauses at ${limit} consecutive failures` : "No auto-pause configured",
    });
  if (!job.enabled && limit && streak >= limit) markers.push({ text: "· auto-paused" });
  if (job.watch?.action) markers.push({ text: "· acts on change" });
  return markers;
}

export function ageText(ms: number): string {
  const s = Math.max(0, Math.floor(ms / 1000));
  if (s < 60) return `${s}s ago`;
  const m = Math.floor(s / 60);
  if (m < 60) return `${m}m ago`;
  const h = Math.floor(m / 60);
  if (h < 24) return `${h}h ago`;
  return `${Math.floor(h / 24)}d ago`;
}

export interface WatchReading {
  getLastValue(scheduleId: string): string | null;
  getLastChange(scheduleId: string): WatchChange | undefined;
}

/** The watch line of a watching schedule; null for one without a watch. */
export function watchLine(job: ScheduledMissionJob, state: WatchReading, now: number): string | null {
  if (!job.watch?.storageKey) return null;
  const value = state.getLastValue(job.schedule_id);
  if (value === null) return "watching · no baseline yet";
  const change = state.getLastChange(job.schedule_id);
  return `watching · last seen “${value}”${change ? ` · last change ${ageText(now - change.ts)}` : " · no change yet"}`;
}

export function storedManifest(job: ScheduledMissionJob): WindowReadinessManifest | null {
  return readStoredManifest(job.snapshot_payload.window_readiness_manifest);
}

export function readinessBadge(job: ScheduledMissionJob): string {
  if (job.last_status === "waiting_for_window") return "Waiting for window";
  const requirements = storedManifest(job)?.requirements ?? [];
  if (requirements.length === 0) return "No window requirements";
  if (requirements.some((r) => r.launch_hint.kind === "url")) return "Will reopen URL";
  if (requirements.some((r) => r.required_for_input)) return "Track if open";
  return "Ready";
}

export function isConsequential(job: ScheduledMissionJob): boolean {
  return hasConsequentialStep(job.snapshot_payload.plan.phases.flatMap((phase) => phase.steps ?? []));
}
