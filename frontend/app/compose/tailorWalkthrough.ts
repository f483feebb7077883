// The candidate walkthrough over the real Live Mode, recorder, candidates, organisation model,
// macro library and mission history; local-only candidates are checked against the planning model.

import type { MacroRecorderService } from "../../macros/macroRecorderService";
import type { MacroStorageService } from "../../macros/macroStorageService";
import type { LiveModeService } from "../../missions/live/liveModeService";
import type { MissionHistoryService } from "../../missions/records/missionHistoryService";
import type { LLMService } from "../../models/llmService";
import type { SettingsService } from "../../settings/settingsService";
import type { MissionCandidateService } from "../../tailor/candidates/missionCandidateService";
import type { OrgModelService } from "../../tailor/orgModel/orgModelService";
import { createCandidateWalkthrough } from "../../tailor/walkthrough/candidateWalkthrough";
import { tailorModelPrivacy } from "./tailorPrivacy";

export interface TailorWalkthroughNeeds {
  liveModeService: LiveModeService;
  macroRecorderService: MacroRecorderService;
  macroStorageService: MacroStorageService;
  missionHistoryService: MissionHistoryService;
  missionCandidateService: MissionCandidateService;
  orgModelService: OrgModelService;
  settings: SettingsService;
  llmService: LLMService;
  /** Asks the user a yes-or-no question. */
  confirm: (question: string) => Promise<boolean>;
  now: () => number;
}

export function composeTailorWalkthrough(needs: TailorWalkthroughNeeds) {
  const { orgModelService, llmService, settings } = needs;
  const candidateWalkthrough = createCandidateWalkthrough({
    live: needs.liveModeService,
    recorder: needs.macroRecorderService,
    candidates: needs.missionCandidateService,
    orgModel: orgModelService,
    macros: needs.macroStorageService,
    history: needs.missionHistoryService,
    privacy: { ...tailorModelPrivacy({ orgModelService, llmService, settings }), confirm: needs.confirm },
    now: needs.now,
  });
  return { candidateWalkthrough };
}
