// The Tailor area: the organisation record, the outside tools, the text extraction chunk, and
// what Tailor gives the planner.

import { browserTimers, systemClock } from "../../common/clock";
import { pageStorage } from "../../common/pageStorage";
import type { LLMService } from "../../models/llmService";
import type { SettingsService } from "../../settings/settingsService";
import { isDesktopShellRuntime, loadStore } from "../../shell/native";
import { ExternalToolRegistry } from "../../tailor/orgModel/externalToolRegistry";
import { OrgModelService, TAILOR_STORE_FILE } from "../../tailor/orgModel/orgModelService";
import { plannerOrgMatrix } from "../../tailor/orgModel/plannerMatrix";

export interface TailorNeeds {
  settings: SettingsService;
  llmService: LLMService;
}

/** Document text extraction, a chunk of its own (with its worker, the PDF engine and its worker) loaded on first use. */
const loadTextExtraction = () => import("../../tailor/extract/pageExtraction");

export function composeTailor({ settings, llmService }: TailorNeeds) {
  const orgModelService = new OrgModelService({
    storage: pageStorage,
    openStore: async () => (isDesktopShellRuntime() ? loadStore(TAILOR_STORE_FILE, { autoSave: true }) : null),
    now: systemClock.now,
    timers: browserTimers,
  });

  const externalToolRegistry = new ExternalToolRegistry();

  /**
   * Tailor's two sources of the planner context: the outside AI tools, and the organisation matrix
   * for the model that plans (findings from local-only collections stay out of a cloud model's).
   */
  const tailorPlannerContext = {
    externalTools: () => externalToolRegistry.getAllTools(),
    orgMatrix: async (): Promise<string> => {
      await orgModelService.ensureLoaded();
      return plannerOrgMatrix(
        orgModelService.getState(),
        settings.getSettings(),
        llmService.resolveModelForTask("planning"),
      );
    },
  };

  return { orgModelService, externalToolRegistry, loadTextExtraction, tailorPlannerContext };
}

export type TailorArea = ReturnType<typeof composeTailor>;
