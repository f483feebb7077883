import type { LastCompletedRun } from "../records/lastRunTracker";
import { NO_GOAL } from "../records/missionHistoryService";
import { PanelButton } from "./PanelParts";
import { NO_PARAMS_TITLE } from "./skillsPanelModel";

export interface LastRunCardProps {
  run: LastCompletedRun;
  verdicts: string;
  busy: boolean;
  onDistill(extractParams: boolean): void;
  onDismiss(): void;
}

export function LastRunCard({ run, verdicts, busy, onDistill, onDismiss }: LastRunCardProps) {
  return (
    <section aria-label="Last run completed" className="flex flex-col gap-1 rounded border border-teal-800 p-1.5">
      <h3 className="font-semibold text-zinc-100">Last run completed</h3>
      <p className="text-zinc-300">
        {run.plan.goal.trim() || NO_GOAL} · {run.trace.steps.length} step(s)
      </p>
      {verdicts && <p className="text-zinc-500">{verdicts}</p>}
      <div className="flex gap-1">
        <PanelButton disabled={busy} onClick={() => onDistill(true)}>
          Save as skill
        </PanelButton>
        <PanelButton disabled={busy} title={NO_PARAMS_TITLE} onClick={() => onDistill(false)}>
          No params
        </PanelButton>
        <PanelButton onClick={onDismiss}>Dismiss</PanelButton>
      </div>
    </section>
  );
}
