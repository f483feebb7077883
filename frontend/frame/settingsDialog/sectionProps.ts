import type { AppSettings, SettingsPatch } from "../../settings/settingsRecord";
import type { SettingsDialogServices } from "./dialogServices";
import type { DialogState } from "./useDialogState";

/** What every section of the settings dialog is given: the working copy and the dialog's services. */
export interface SettingsSectionProps {
  draft: AppSettings;
  /** Changes the working copy (saved by "Save Settings"). */
  change: (patch: SettingsPatch) => void;
  /** Replaces the working copy with the saved record (after something saved at once). */
  reload: () => void;
  services: SettingsDialogServices;
  /** Checks, the runtime status and Quick Connect, shared by the tabs. */
  state: DialogState;
  /** Closes the dialog (after a replay of the tour). */
  close: () => void;
}
