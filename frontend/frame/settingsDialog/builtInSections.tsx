// The sections the dialog itself brings, registered by the composition module beside those of
// other features.

import { AppUpdatesSection } from "../../updates/views/AppUpdatesSection";
import { SystemLogsView } from "../../ui/SystemLogsView";
import { ApiKeysTab } from "./ApiKeysTab";
import { GuidanceTab } from "./GuidanceTab";
import { ModelRoutingTab } from "./ModelRoutingTab";
import type { SettingsSectionProps } from "./sectionProps";
import type { SettingsSections } from "./settingsTabs";

/** "App updates" comes first on its tab; the data registry's sections follow it. */
export const APP_UPDATES_ORDER = 0;

function SystemLogsSection({ services }: SettingsSectionProps) {
  return <SystemLogsView log={services.systemLog} />;
}

function AppUpdates({ services }: SettingsSectionProps) {
  return <AppUpdatesSection checker={services.updates} isShell={services.isShell()} />;
}

export function registerBuiltInSections(sections: SettingsSections): void {
  sections.register("api_keys", { order: 0, component: ApiKeysTab });
  sections.register("models", { order: 0, component: ModelRoutingTab });
  sections.register("guidance", { order: 0, component: GuidanceTab });
  sections.register("system_logs", { order: 0, component: SystemLogsSection });
  sections.register("data", { order: APP_UPDATES_ORDER, component: AppUpdates });
}
