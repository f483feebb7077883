import { useService } from "../../../../ui/useService";
import type { MultiWindowMissionPlan } from "../../../../plan/planTypes";
import type { EditResult } from "./planEdits";
import type { PlanRecording } from "./planRecording";

export interface RecordingBannerProps {
  recording: PlanRecording;
  plan: MultiWindowMissionPlan;
  /** The steps can go in only while the plan may change; a run would refuse them and lose them. */
  editable: boolean;
  apply: (result: EditResult) => void;
  notice: (text: string) => void;
}

/** While the editor records: the step count, "Discard" and "Stop & add". */
export function RecordingBanner({ recording, plan, editable, apply, notice }: RecordingBannerProps) {
  const count = useService(recording.subscribe, recording.getSnapshot);
  if (count === null) return null;
  return (
    <div
      role="region"
      aria-label="Recording"
      className="flex items-center gap-2 rounded border border-red-800 bg-red-950/40 px-2 py-1"
    >
      <span className="h-2 w-2 animate-pulse rounded-full bg-red-500" aria-hidden="true" />
      <span className="font-semibold text-red-200">Recording</span>
      <span className="text-zinc-300" data-testid="recorded-count">
        {count} step(s)
      </span>
      <span className="ml-auto flex gap-1">
        <button
          type="button"
          className="rounded border border-zinc-700 px-1.5"
          onClick={() => notice(recording.discard())}
        >
          Discard
        </button>
        <button
          type="button"
          disabled={!editable}
          title={editable ? undefined : "The steps can be added once the run has ended."}
          className="rounded border border-red-700 px-1.5 text-red-100 disabled:opacity-50"
          onClick={() => apply(recording.stopAndAdd(plan))}
        >
          Stop &amp; add {count}
        </button>
      </span>
    </div>
  );
}
