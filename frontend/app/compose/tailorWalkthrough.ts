// The candidate walkthrough over the real Live Mode, recorder, candidates, organisation model,
// macro library and mission history; local-only candidates are checked against the planning model,
// the question asked in the walkthrough dialog.

import { systemClock } from "../../common/clock";
import type { SettingsService } from "../../settings/settingsService";
import { PendingQuestion } from "../../tailor/views/walk/walkQuestion";
import { createCandidateWalkthrough } from "../../tailor/walkthrough/candidateWalkthrough";
import type { LiveArea } from "./live";
import type { MacrosArea } from "./macros";
import type { MissionsArea } from "./missions";
import type { ModelsArea } from "./models";
import type { TailorArea } from "./tailor";
import type { TailorImportArea } from "./tailorImport";
import { tailorModelPrivacy } from "./tailorPrivacy";

export interface TailorWalkthroughNeeds {
  settings: SettingsService;
  models: ModelsArea;
  macros: MacrosArea;
  missions: MissionsArea;
  live: LiveArea;
  tailor: TailorArea;
  tailorImport: TailorImportArea;
}

export function composeTailorWalkthrough({
  settings,
  models,
  macros,
  missions,
  live,
  tailor,
  tailorImport,
}: TailorWalkthroughNeeds) {
  const { orgModelService } = tailor;
  const { llmService } = models;
  /** The yes-or-no question a walk asks, answered in the walkthrough dialog. */
  const walkQuestion = new PendingQuestion();
  const candidateWalkthrough = createCandidateWalkthrough({
    live: live.liveModeService,
    recorder: macros.macroRecorderService,
    candidates: tailorImport.missionCandidateService,
    orgModel: orgModelService,
    macros: macros.macroStorageService,
    history: missions.missionHistoryService,
    privacy: { ...tailorModelPrivacy({ orgModelService, llmService, settings }), confirm: walkQuestion.ask },
    now: systemClock.now,
  });
  return { candidateWalkthrough, walkQuestion };
}
