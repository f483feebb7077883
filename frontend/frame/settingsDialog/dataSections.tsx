// The Data & Alerts tab's sections after "App updates". The composition hands in the data
// registry, backup and snapshot owners as ports; the sections' views load with the tab's first
// showing, all from one chunk made once, so they share one inventory.

import type { AutoBackupPort } from "../../backup/views/AutoBackupsSection";
import type { BackupRestorePorts } from "../../backup/views/BackupRestoreSection";
import type { DataInventoryPorts } from "../../backup/views/dataInventory";
import type { NotificationPermissionPort } from "../../backup/views/NotificationAlertsSection";
import { APP_UPDATES_ORDER } from "./builtInSections";
import { lazySection } from "./lazySection";
import type { SettingsSection, SettingsTabId } from "./settingsTabs";

export interface DataSectionPorts {
  notificationPermission: NotificationPermissionPort;
  backup: BackupRestorePorts;
  autoBackup: AutoBackupPort;
  data: DataInventoryPorts;
}

type RegisterSettingsSection = (tab: SettingsTabId, section: SettingsSection) => void;

const DATA_SECTIONS = [
  ["Notifications", "Loading the notification settings"],
  ["Backup", "Loading backup and restore"],
  ["AutoBackups", "Loading the automatic backups"],
  ["YourData", "Loading your data"],
] as const;

export function registerDataSections(register: RegisterSettingsSection, ports: DataSectionPorts): void {
  let views: Promise<ReturnType<typeof import("./dataSectionViews").dataSectionViews>> | null = null;
  const load = () =>
    (views ??= import("./dataSectionViews").then(
      (module) => module.dataSectionViews(ports),
      (error: unknown) => {
        // A chunk that could not be fetched is fetched again on the section's Reload.
        views = null;
        throw error;
      },
    ));
  DATA_SECTIONS.forEach(([name, label], index) =>
    register(
      "data",
      lazySection(APP_UPDATES_ORDER + 1 + index, label, () => load().then((made) => made[name])),
    ),
  );
}
