// The panel's reads: the organisation model and the candidates, re-read after each change of
// either (the model changes in place, so every read builds a fresh view record), a burst of
// changes once per turn of the scheduler.

import { useMemo } from "react";
import type { MissionCandidate } from "../candidates/candidateTypes";
import type { OrgModelState } from "../orgModel/orgModelTypes";
import { useService } from "../../ui/useService";
import { type FrameScheduler, coalescedSubscribe } from "./coalescedSubscribe";
import type { PanelCandidates, PanelOrgModel } from "./tailorPanelServices";

export interface PanelData {
  state: OrgModelState;
  candidates: readonly MissionCandidate[];
}

export function usePanelData(orgModel: PanelOrgModel, candidates: PanelCandidates, frame?: FrameScheduler): PanelData {
  const subscribe = useMemo(
    () =>
      coalescedSubscribe((listener: () => void) => {
        const stops = [orgModel.subscribe(() => listener()), candidates.subscribe(() => listener())];
        return () => stops.forEach((stop) => stop());
      }, frame),
    [orgModel, candidates, frame],
  );
  return useService(subscribe, () => ({ state: orgModel.getState(), candidates: candidates.list() }));
}
