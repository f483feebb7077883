// The organisation matrix as the planner injects it: within the Tailor settings' budget, and for
// the model that plans (local or not, by its id), as far as the settings allow cloud models.

import { classifyModelId } from "../../models/modelClass";
import type { TailorSettings } from "../../settings/settingsRecord";
import { buildOrgMatrix } from "./orgMatrix";
import type { OrgModelState } from "./orgModelTypes";
import { tailorSettingsOf } from "./tailorSettings";

export function plannerOrgMatrix(
  state: OrgModelState,
  settings: { tailor?: Partial<TailorSettings> | null },
  planningModelId: string,
): string {
  const tailor = tailorSettingsOf(settings);
  return buildOrgMatrix(state, tailor.matrixBudgetChars, {
    modelIsLocal: classifyModelId(planningModelId).isLocal,
    cloudAllowed: tailor.cloudAllowed,
  });
}
