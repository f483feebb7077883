// The sections the dialog itself brings, registered by the composition module beside those of
// other features. Each loads with its tab's first showing.

import { lazySection } from "./lazySection";
import type { SettingsSection, SettingsSections, SettingsTabId } from "./settingsTabs";

/** "App updates" comes first on its tab; the data registry's sections follow it. */
export const APP_UPDATES_ORDER = 0;

// Made once for the page: the sections take everything from their props, so every dialog shares
// one load of each.
const BUILT_IN_SECTIONS: readonly (readonly [SettingsTabId, SettingsSection])[] = [
  ["api_keys", lazySection(0, "Loading API keys", () => import("./ApiKeysTab").then((m) => m.ApiKeysTab))],
  ["models", lazySection(0, "Loading model routing", () => import("./ModelRoutingTab").then((m) => m.ModelRoutingTab))],
  ["guidance", lazySection(0, "Loading guidance", () => import("./GuidanceTab").then((m) => m.GuidanceTab))],
  [
    "system_logs",
    lazySection(0, "Loading the system logs", () => import("./builtInSectionViews").then((m) => m.SystemLogsSection)),
  ],
  [
    "data",
    lazySection(APP_UPDATES_ORDER, "Loading app updates", () =>
      import("./builtInSectionViews").then((m) => m.AppUpdates),
    ),
  ],
];

export function registerBuiltInSections(sections: SettingsSections): void {
  for (const [tab, section] of BUILT_IN_SECTIONS) sections.register(tab, section);
}
