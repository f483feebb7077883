// The Data & Alerts tab's sections after "App updates", adapted to the dialog's section props.
// The composition hands in the data registry, backup and snapshot owners as ports.

import { AutoBackupsSection, type AutoBackupPort } from "../../backup/views/AutoBackupsSection";
import { BackupRestoreSection, type BackupRestorePorts } from "../../backup/views/BackupRestoreSection";
import { DataInventory, type DataInventoryPorts } from "../../backup/views/dataInventory";
import {
  NotificationAlertsSection,
  type NotificationPermissionPort,
} from "../../backup/views/NotificationAlertsSection";
import { YourDataSection } from "../../backup/views/YourDataSection";
import { APP_UPDATES_ORDER } from "./builtInSections";
import type { SettingsSectionProps } from "./sectionProps";
import type { SettingsSection, SettingsTabId } from "./settingsTabs";

export interface DataSectionPorts {
  notificationPermission: NotificationPermissionPort;
  backup: BackupRestorePorts;
  autoBackup: AutoBackupPort;
  data: DataInventoryPorts;
}

type RegisterSettingsSection = (tab: SettingsTabId, section: SettingsSection) => void;

export function registerDataSections(register: RegisterSettingsSection, ports: DataSectionPorts): void {
  // One inventory for the tab, so a restore refreshes the rows of "Your data".
  const inventory = new DataInventory(ports.data);

  function Notifications({ draft, change }: SettingsSectionProps) {
    return (
      <NotificationAlertsSection
        value={draft.notifications}
        change={(patch) => change({ notifications: patch })}
        permission={ports.notificationPermission}
      />
    );
  }

  function Backup({ reload }: SettingsSectionProps) {
    return <BackupRestoreSection ports={ports.backup} afterRestore={() => afterRestore(reload)} />;
  }

  function AutoBackups({ services, reload }: SettingsSectionProps) {
    if (!services.isShell()) return null;
    return <AutoBackupsSection backups={ports.autoBackup} afterRestore={() => afterRestore(reload)} />;
  }

  function YourData() {
    return <YourDataSection inventory={inventory} />;
  }

  const afterRestore = (reload: () => void) => {
    void inventory.refresh();
    reload();
  };

  const sections = [Notifications, Backup, AutoBackups, YourData];
  sections.forEach((component, index) => register("data", { order: APP_UPDATES_ORDER + 1 + index, component }));
}
