// The Data & Alerts tab's sections after "App updates". The composition hands in the data
// registry, backup and snapshot owners as ports; the sections' views load with the tab's first
// showing, all from one chunk made once, so they share one inventory.

import type { AutoBackupPort } from "../../backup/views/AutoBackupsSection";
import type { BackupRestorePorts } from "../../backup/views/BackupRestoreSection";
import type { DataInventoryPorts } from "../../backup/views/dataInventory";
import type { NotificationPermissionPort } from "../../backup/views/NotificationAlertsSection";
import { lazyArea } from "../../common/lazyArea";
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
  // A chunk that could not be fetched is fetched again on the section's Reload.
  const views = lazyArea(() => import("./dataSectionViews").then((module) => module.dataSectionViews(ports)));
  DATA_SECTIONS.forEach(([name, label], index) =>
    register(
      "data",
      lazySection(APP_UPDATES_ORDER + 1 + index, label, () => views.load().then((made) => made[name])),
    ),
  );
}
