// The panel's reads: the organisation model and the candidates, re-read after each change of
// either (the model changes in place, so every read builds a fresh view record).

import { useCallback } from "react";
import type { MissionCandidate } from "../../tailor/candidates/candidateTypes";
import type { OrgModelState } from "../../tailor/orgModel/orgModelTypes";
import { useService } from "../../ui/useService";
import type { PanelCandidates, PanelOrgModel } from "./tailorPanelServices";

export interface PanelData {
  state: OrgModelState;
  candidates: readonly MissionCandidate[];
}

export function usePanelData(orgModel: PanelOrgModel, candidates: PanelCandidates): PanelData {
  const subscribe = useCallback(
    (listener: () => void) => {
      const stops = [orgModel.subscribe(() => listener()), candidates.subscribe(() => listener())];
      return () => stops.forEach((stop) => stop());
    },
    [orgModel, candidates],
  );
  return useService(subscribe, () => ({ state: orgModel.getState(), candidates: candidates.list() }));
}
