// Tailor's mission candidates and the loader of its analysis chunk, built from the organisation
// model, the settings, the model service, the desktop world model and the corpus the import side
// keeps. `pageYield` is the page's one-message yield both Tailor services take.

import { browserTimers, systemClock } from "../../common/clock";
import { pageStorage } from "../../common/pageStorage";
import type { LLMService } from "../../models/llmService";
import type { SettingsService } from "../../settings/settingsService";
import { isDesktopShellRuntime, loadStore } from "../../shell/native";
import { tailorAnalysisLoader } from "../../tailor/analysis/analysisLoader";
import type { AnalysisCorpus, TailorAnalysisDeps } from "../../tailor/analysis/analysisTypes";
import { MissionCandidateService } from "../../tailor/candidates/missionCandidateService";
import { type OrgModelService, TAILOR_STORE_FILE } from "../../tailor/orgModel/orgModelService";
import type { DesktopWorldState } from "../../worldModel/worldState";

export interface TailorCandidatesNeeds {
  orgModelService: OrgModelService;
  settings: SettingsService;
  llmService: LLMService;
  desktopWorldModelService: { getState(): DesktopWorldState };
  corpus: AnalysisCorpus;
  reduceInWorker: TailorAnalysisDeps["reduceInWorker"];
  prepassInWorker: TailorAnalysisDeps["prepassInWorker"];
}

/** One message through a channel: the page paints and takes input, far sooner than a zero timeout. */
export function pageYield(): Promise<void> {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

export function composeTailorCandidates(needs: TailorCandidatesNeeds) {
  const { orgModelService, settings, llmService, desktopWorldModelService, corpus, reduceInWorker, prepassInWorker } =
    needs;
  const missionCandidateService = new MissionCandidateService({
    storage: pageStorage,
    openStore: async () => (isDesktopShellRuntime() ? loadStore(TAILOR_STORE_FILE, { autoSave: true }) : null),
    now: systemClock.now,
    timers: browserTimers,
    orgModel: orgModelService,
    verificationPolicy: () => settings.resolveVerification().policy,
  });
  const loadTailorAnalysis = tailorAnalysisLoader({
    orgModel: orgModelService,
    candidates: missionCandidateService,
    corpus,
    world: () => desktopWorldModelService.getState(),
    llm: llmService,
    settings: () => settings.getSettings(),
    now: systemClock.now,
    yieldToPage: pageYield,
    reduceInWorker,
    prepassInWorker,
  });
  return { missionCandidateService, loadTailorAnalysis };
}

export type TailorCandidatesArea = ReturnType<typeof composeTailorCandidates>;
