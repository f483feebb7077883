// The Tailor panel's area, after the schedule and the Macros view: the import side with the mission
// candidates, the candidate walkthrough over Live Mode, and the candidate cards' actions, joined
// into the panel's one record and the frame's Tailor services.

import type { MacrosViewServices } from "../../macros/views/macrosViewServices";
import type { TailorFrameServices } from "../../frame/frameServices";
import type { TailorPanelServices } from "../../tailor/views/tailorPanelServices";
import type { LiveArea } from "./live";
import { composeTailorCandidateActions } from "./tailorCandidateActions";
import { type TailorImportNeeds, composeTailorImport } from "./tailorImport";
import { composeTailorWalkthrough } from "./tailorWalkthrough";

export interface TailorPanelNeeds extends TailorImportNeeds {
  live: LiveArea;
  /** The Macros view's roads, which a candidate's dry run maps windows through. */
  macrosView: MacrosViewServices;
}

export function composeTailorPanel(needs: TailorPanelNeeds) {
  const tailorImport = composeTailorImport(needs);
  const { candidateWalkthrough, walkQuestion } = composeTailorWalkthrough({ ...needs, tailorImport });
  const panel: TailorPanelServices = {
    ...tailorImport.panel,
    walkthrough: { walk: candidateWalkthrough, question: walkQuestion },
    actions: composeTailorCandidateActions(needs),
  };
  const frame: TailorFrameServices = {
    orgModel: needs.tailor.orgModelService,
    loadTextExtraction: needs.tailor.loadTextExtraction,
    candidates: tailorImport.candidates,
    panel,
  };
  return { ...tailorImport, candidateWalkthrough, walkQuestion, panel, frame };
}

export type TailorPanelArea = ReturnType<typeof composeTailorPanel>;
