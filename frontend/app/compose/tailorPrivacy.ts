// Whether a Tailor candidate's text may reach the planning model: the candidate's evidence, the
// planning model's class and the Tailor setting `cloudAllowed`. Compiling and walking share it.

import type { LLMService } from "../../models/llmService";
import { classifyModelId } from "../../models/modelClass";
import type { SettingsService } from "../../settings/settingsService";
import type { OrgModelService } from "../../tailor/orgModel/orgModelService";
import { evidenceIsLocalOnly } from "../../tailor/walkthrough/localOnlyEvidence";
import type { WalkPrivacy } from "../../tailor/walkthrough/walkthroughPorts";

export function tailorModelPrivacy(needs: {
  orgModelService: Pick<OrgModelService, "getState">;
  llmService: Pick<LLMService, "resolveModelForTask">;
  settings: Pick<SettingsService, "getSettings">;
}): Omit<WalkPrivacy, "confirm"> {
  const { orgModelService, llmService, settings } = needs;
  return {
    isLocalOnly: (candidate) => evidenceIsLocalOnly(candidate, orgModelService.getState()),
    planningModel: () => classifyModelId(llmService.resolveModelForTask("planning")),
    cloudAllowed: () => settings.getSettings().tailor.cloudAllowed === true,
  };
}
