// A finished tour: the document it became, what Tailor found in it, and the recorded macro.

import type { TourResult } from "../../tour/tourTypes";
import { TOUR_BUTTON } from "./TourSetupView";

export interface TourFinishedViewProps {
  result: TourResult;
  onShowCandidates: () => void;
  onClose: () => void;
}

export function TourFinishedView({ result, onShowCandidates, onClose }: TourFinishedViewProps) {
  return (
    <div className="flex flex-col gap-1" data-testid="tour-finished">
      <p className="text-zinc-100">Saved “{result.documentName}” to Tours.</p>
      <p>{result.stepCount} step(s) recognised</p>
      <p>
        {result.processesFound} process(es) found · {result.candidatesReady} candidate(s) ready
      </p>
      {result.describedScreens > 0 && <p>{result.describedScreens} screen(s) described</p>}
      <p>{result.recordingName ? `Recorded macro: ${result.recordingName}` : "No actions were recorded."}</p>
      <div className="mt-1 flex gap-2">
        <button type="button" className={TOUR_BUTTON} onClick={onShowCandidates}>
          Show candidates
        </button>
        <button type="button" className={TOUR_BUTTON} onClick={onClose}>
          Close
        </button>
      </div>
    </div>
  );
}
