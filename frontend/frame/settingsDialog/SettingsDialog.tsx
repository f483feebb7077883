import { SystemLogsView, type SystemLogsViewProps } from "../../ui/SystemLogsView";

export interface SettingsDialogProps {
  log: SystemLogsViewProps["log"];
  /** The tab asked for on opening ("general", "agents", …). */
  firstTab: string;
}

/** The settings dialog's content; its System Logs tab is the one it holds today. */
export function SettingsDialog({ log }: SettingsDialogProps) {
  return <SystemLogsView log={log} />;
}
