// The Data & Alerts tab's sections after "App updates", adapted to the dialog's section props: a
// chunk of their own, made once for the ports the composition hands in.

import { AutoBackupsSection } from "../../backup/views/AutoBackupsSection";
import { BackupRestoreSection } from "../../backup/views/BackupRestoreSection";
import { DataInventory } from "../../backup/views/dataInventory";
import { NotificationAlertsSection } from "../../backup/views/NotificationAlertsSection";
import { YourDataSection } from "../../backup/views/YourDataSection";
import type { DataSectionPorts } from "./dataSections";
import type { SettingsSectionProps } from "./sectionProps";

export function dataSectionViews(ports: DataSectionPorts) {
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

  return { Notifications, Backup, AutoBackups, YourData };
}
