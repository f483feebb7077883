// What the Tailor panel adds to the import side when it first opens: the candidate walkthrough over
// Live Mode and the candidate cards' actions. A chunk of its own, built with Live Mode.

import type { MacrosViewServices } from "../../macros/views/macrosViewServices";
import type { TailorPanelServices } from "../../tailor/views/tailorPanelServices";
import type { LiveArea } from "./live";
import { composeTailorCandidateActions } from "./tailorCandidateActions";
import type { TailorImportArea, TailorImportNeeds } from "./tailorImport";
import { composeTailorWalkthrough } from "./tailorWalkthrough";

export interface TailorPanelActionNeeds extends TailorImportNeeds {
  live: LiveArea;
  macrosView: MacrosViewServices;
  tailorImport: TailorImportArea;
}

export function composeTailorPanelActions(
  needs: TailorPanelActionNeeds,
): Pick<TailorPanelServices, "walkthrough" | "actions"> {
  const { candidateWalkthrough, walkQuestion } = composeTailorWalkthrough(needs);
  return {
    walkthrough: { walk: candidateWalkthrough, question: walkQuestion },
    actions: composeTailorCandidateActions(needs),
  };
}
