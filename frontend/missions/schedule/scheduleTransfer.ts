// Schedules in and out of a file. An imported schedule would run a frozen plan from elsewhere
// unattended, so every one comes in disabled until the user has looked at it.

import { readImportedList } from "../../common/importedList";
import { SCHEDULE_EXPORT_SCHEMA, SCHEDULE_SENTINEL, type ScheduledMissionJob } from "./scheduleJob";
import { readScheduledJobs } from "./scheduleRead";

export const IMPORTED_SCHEDULE_NOTE = "Imported — review the plan, then enable it.";

export function exportSchedules(jobs: readonly ScheduledMissionJob[], now: number): string {
  return JSON.stringify({ schema: SCHEDULE_EXPORT_SCHEMA, exportedAt: now, schedules: jobs }, null, 2);
}

export function importedSchedules(
  text: string,
  now: number,
): { ok: true; jobs: ScheduledMissionJob[] } | { ok: false; error: string } {
  const read = readImportedList(text, "schedules");
  if (!read.ok) return read;
  // A file naming one schedule twice brings in its last copy.
  const latest = new Map(readScheduledJobs(read.list).map((job) => [job.schedule_id, job]));
  const jobs = [...latest.values()].map((job): ScheduledMissionJob => ({
    ...job,
    enabled: false,
    next_run_at: SCHEDULE_SENTINEL,
    last_error: IMPORTED_SCHEDULE_NOTE,
    updated_at: now,
  }));
  if (jobs.length === 0) return { ok: false, error: "No valid scheduled missions in file" };
  return { ok: true, jobs };
}
