// The settings dialog's tabs as one table, and the sections that fill them. A tab is listed only
// once a section fills it; the features that own a tab register their sections in the
// composition module.

import type { ComponentType } from "react";
import type { SettingsSectionProps } from "./sectionProps";

export interface SettingsTab {
  id: "api_keys" | "models" | "guidance" | "system_logs" | "data" | "agents";
  label: string;
  tooltip?: string;
  /** The onboarding anchor on the tab's button. */
  anchor?: string;
  /** The guidance context the tab declares while shown. */
  context?: string;
}

export type SettingsTabId = SettingsTab["id"];

export const SETTINGS_TABS: readonly SettingsTab[] = [
  { id: "api_keys", label: "API Keys", anchor: "settings-tab-api_keys", context: "settings-tab-api_keys" },
  { id: "models", label: "Model Routing", anchor: "settings-tab-models", context: "settings-tab-models" },
  { id: "guidance", label: "Guidance", anchor: "settings-tab-guidance", context: "settings-tab-guidance" },
  { id: "system_logs", label: "System Logs", anchor: "settings-tab-system_logs", context: "settings-tab-system_logs" },
  {
    id: "data",
    label: "Data & Alerts",
    tooltip: "Backup & restore, notification preferences, and the local-data inventory",
  },
  { id: "agents", label: "Agent Bridge", tooltip: "Let coding agents control Halyx through the halyx CLI or MCP" },
];

export const DEFAULT_SETTINGS_TAB: SettingsTabId = "api_keys";

export interface SettingsSection {
  order: number;
  component: ComponentType<SettingsSectionProps>;
  /** Loads a section that arrives as a chunk of its own, without showing it. */
  preload?: () => Promise<void>;
}

export class SettingsSections {
  private readonly byTab = new Map<SettingsTabId, SettingsSection[]>();

  register(tab: SettingsTabId, section: SettingsSection): void {
    const list = [...(this.byTab.get(tab) ?? []), section].sort((a, b) => a.order - b.order);
    this.byTab.set(tab, list);
  }

  sectionsOf(tab: SettingsTabId): readonly SettingsSection[] {
    return this.byTab.get(tab) ?? [];
  }

  /** Loads every section that arrives as a chunk of its own, so the dialog then shows each at once. */
  async preload(): Promise<void> {
    const sections = [...this.byTab.values()].flat();
    await Promise.all(sections.map((section) => section.preload?.()));
  }

  /** The tabs that have a section, in the table's order. */
  listedTabs(): SettingsTab[] {
    return SETTINGS_TABS.filter((tab) => this.sectionsOf(tab.id).length > 0);
  }

  /** The tab to open for a request: a listed tab as asked, else the default. */
  resolve(requested: string | undefined): SettingsTabId {
    const listed = this.listedTabs();
    return listed.find((tab) => tab.id === requested)?.id ?? DEFAULT_SETTINGS_TAB;
  }
}
