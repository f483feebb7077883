import { Trash2 } from "lucide-react";
import { recurrenceSummary } from "../schedule/recurrence";
import type { ScheduledMissionJob } from "../schedule/scheduleJob";
import { PanelButton } from "./PanelParts";
import {
  CONSEQUENTIAL_TITLE,
  type WatchReading,
  isConsequential,
  nextRunText,
  readinessBadge,
  rowMarkers,
  runsText,
  watchLine,
} from "./scheduleRowText";

export interface ScheduleRowProps {
  job: ScheduledMissionJob;
  watchState: WatchReading;
  now: number;
  locked: boolean;
  onEnabled(on: boolean): void;
  onRunNow(): void;
  onFixWindows(): void;
  onEdit(): void;
  onDelete(): void;
}

const TONE = { ok: "text-teal-400", bad: "text-red-400", plain: "text-zinc-400" } as const;

export function ScheduleRow({ job, watchState, now, locked, ...on }: ScheduleRowProps) {
  const runs = runsText(job);
  const watching = watchLine(job, watchState, now);
  const waiting = job.last_status === "waiting_for_window";
  return (
    <li data-schedule={job.schedule_id} className="flex flex-col gap-0.5 rounded border border-zinc-800 p-1.5">
      <div className="flex items-center gap-1">
        <span className="min-w-0 flex-1 truncate text-zinc-200">{job.name}</span>
        <label className="flex items-center gap-0.5 text-zinc-400">
          <input type="checkbox" checked={job.enabled} onChange={(e) => on.onEnabled(e.target.checked)} />
          on
        </label>
      </div>
      <div className="text-zinc-400">
        {nextRunText(job)} · {recurrenceSummary(job.recurrence)}
      </div>
      <div>
        <span className={TONE[runs.tone]}>{runs.text}</span>
        {rowMarkers(job).map((marker) => (
          <span key={marker.text} title={marker.title} className="ml-1 text-zinc-500">
            {marker.text}
          </span>
        ))}
      </div>
      {watching && <div className="truncate text-zinc-500">{watching}</div>}
      <div className="flex flex-wrap items-center gap-1">
        <span className={`rounded px-1 ${waiting ? "bg-amber-900 text-amber-200" : "bg-zinc-800 text-zinc-300"}`}>
          {readinessBadge(job)}
        </span>
        {isConsequential(job) && (
          <span title={CONSEQUENTIAL_TITLE} className="rounded bg-red-950 px-1 text-red-300">
            consequential
          </span>
        )}
        {job.verification_policy && <span className="text-zinc-500">policy: {job.verification_policy}</span>}
      </div>
      {job.last_error && <div className="text-amber-300">{job.last_error}</div>}
      <div className="mt-1 flex flex-wrap gap-1">
        <PanelButton disabled={locked} title={locked ? "Stop the mission first" : undefined} onClick={on.onRunNow}>
          Run now
        </PanelButton>
        {waiting && <PanelButton onClick={on.onFixWindows}>Fix windows</PanelButton>}
        <PanelButton onClick={on.onEdit}>Edit</PanelButton>
        <PanelButton aria-label={`Delete ${job.name}`} onClick={on.onDelete}>
          <Trash2 size={12} />
        </PanelButton>
      </div>
    </li>
  );
}
