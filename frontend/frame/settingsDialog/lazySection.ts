// A settings section arrives as a chunk of its own the first time its tab is shown, so the page
// parses no tab's views before the dialog opens; a failed load stops only that section, whose
// Reload loads it again.

import type { ComponentType } from "react";
import { lazyRegion } from "../../ui/lazyRegion";
import type { SettingsSectionProps } from "./sectionProps";
import type { SettingsSection } from "./settingsTabs";

export function lazySection(
  order: number,
  label: string,
  load: () => Promise<ComponentType<SettingsSectionProps>>,
): SettingsSection {
  const component = lazyRegion<SettingsSectionProps>(label, load);
  return { order, component, preload: component.preload };
}
