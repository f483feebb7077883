// The Tailor section of the settings record, complete: absent or unusable values take their
// defaults, and the numbers the dialog keeps above a floor are read with that floor.

import type { TailorSettings } from "../../settings/settingsRecord";

export interface ResolvedTailorSettings {
  synthesisBudgetTokens: number;
  watchIntervalMinutes: number;
  cloudAllowed: boolean;
  injectOrgMatrix: boolean;
  matrixBudgetChars: number;
  learnFromUse: boolean;
  describeTourScreens: boolean;
  conversationValueThreshold: number;
  conversationImportCap: number;
}

const number = (value: unknown, fallback: number, floor = -Infinity) =>
  typeof value === "number" && Number.isFinite(value) ? Math.max(floor, value) : fallback;
const flag = (value: unknown, fallback: boolean) => (typeof value === "boolean" ? value : fallback);

export function tailorSettingsOf(settings: { tailor?: Partial<TailorSettings> | null }): ResolvedTailorSettings {
  const tailor: Partial<TailorSettings> = settings.tailor ?? {};
  return {
    synthesisBudgetTokens: number(tailor.synthesisBudgetTokens, 400_000, 10_000),
    watchIntervalMinutes: number(tailor.watchIntervalMinutes, 30, 5),
    cloudAllowed: flag(tailor.cloudAllowed, true),
    injectOrgMatrix: flag(tailor.injectOrgMatrix, false),
    matrixBudgetChars: number(tailor.matrixBudgetChars, 1200, 300),
    learnFromUse: flag(tailor.learnFromUse, true),
    describeTourScreens: flag(tailor.describeTourScreens, false),
    conversationValueThreshold: number(tailor.conversationValueThreshold, 0.4),
    conversationImportCap: number(tailor.conversationImportCap, 300),
  };
}
