// The candidate cards' actions: the candidate service's own operations, window ranking and the
// gate, and, with the app's services, compiling, dry runs and promotions through the frame.

import { useMemo } from "react";
import { errorText } from "../../common/errorText";
import { rankBindingCandidates } from "../candidates/surfaceBinding";
import type { Evidence, OrgEntity } from "../orgModel/orgModelTypes";
import type { CandidateCardActions } from "./CandidateCard";
import { CandidateActions } from "./candidateActions";
import type { TailorPanelCallbacks, TailorPanelServices } from "./tailorPanelServices";

export interface CardActionNeeds {
  services: TailorPanelServices;
  entities: readonly OrgEntity[];
  notify: (text: string) => void;
  ask: (question: string) => Promise<boolean>;
  showEvidence: (evidence: Evidence) => void;
  callbacks: TailorPanelCallbacks;
}

export function useCardActions({
  services,
  entities,
  notify,
  ask,
  showEvidence,
  callbacks,
}: CardActionNeeds): CandidateCardActions {
  const { candidates, desktop, actions: ports } = services;
  const { onOpenInDefine, onRunPlan, onSchedule, onOpenSkills } = callbacks;
  const work = useMemo(
    () =>
      ports &&
      new CandidateActions(ports, {
        candidates,
        notify,
        ask,
        schedule: onSchedule,
        openSkills: onOpenSkills,
      }),
    [ports, candidates, notify, ask, onSchedule, onOpenSkills],
  );
  return useMemo(
    () => ({
      dismiss: (id) => candidates.dismiss(id),
      restore: (id) => candidates.restore(id),
      editGoalText: (id, text) => candidates.editGoalText(id, text),
      // A walk acts only in tracked windows, so a surface is bound to a window once it is tracked;
      // a refused Track (the tracking cap) leaves the surface as it was and says why.
      bind: async (candidateId, surfaceId, windowId, locationId) => {
        if (windowId && desktop) {
          try {
            await desktop.track(windowId);
          } catch (failure) {
            notify(errorText(failure));
            return;
          }
        }
        candidates.bindSurface(candidateId, surfaceId, windowId, locationId);
      },
      rankWindows: (surface) =>
        desktop ? rankBindingCandidates(surface, entities, desktop.windows(), desktop.world()) : [],
      gateReasons: (candidate) => candidates.promotionGate(candidate.id, !!candidate.planId)?.reasons ?? [],
      openInDefine: onOpenInDefine,
      runPlan: onRunPlan,
      notify,
      showEvidence,
      ...(work && { work }),
    }),
    [candidates, desktop, entities, notify, showEvidence, onOpenInDefine, onRunPlan, work],
  );
}
