// The dialog's own sections that adapt a view of another folder to the section props; a chunk
// with the views they show.

import { AppUpdatesSection } from "../../updates/views/AppUpdatesSection";
import { SystemLogsView } from "../../ui/SystemLogsView";
import type { SettingsSectionProps } from "./sectionProps";

export function SystemLogsSection({ services }: SettingsSectionProps) {
  return <SystemLogsView log={services.systemLog} />;
}

export function AppUpdates({ services }: SettingsSectionProps) {
  return <AppUpdatesSection checker={services.updates} isShell={services.isShell()} />;
}
