import { useCallback, useState } from "react";
import { useGuidanceContext } from "../../onboarding/views/guidanceContext";
import type { AppSettings, SettingsPatch } from "../../settings/settingsRecord";
import type { SettingsDialogServices } from "./dialogServices";
import { type SettingsSections, type SettingsTab, type SettingsTabId } from "./settingsTabs";
import { useDialogState } from "./useDialogState";
import { errorText } from "../../common/errorText";

export interface SettingsDialogProps {
  services: SettingsDialogServices;
  sections: SettingsSections;
  /** The tab asked for on opening; one that is not listed opens "api_keys". */
  firstTab: string;
  onClose: () => void;
}

/** Applies a patch to the working copy, section by section. */
export function patchDraft(draft: AppSettings, patch: SettingsPatch): AppSettings {
  const next = { ...draft } as Record<string, unknown>;
  for (const [section, values] of Object.entries(patch)) {
    next[section] = { ...(draft as unknown as Record<string, object>)[section], ...values };
  }
  return next as unknown as AppSettings;
}

/** The panel every tab controls; its coachmark keeps clear of it. */
const SETTINGS_TAB_PANEL = "settings-tab-panel";

function TabContext({ tab }: { tab: SettingsTab }) {
  useGuidanceContext(tab.context ?? null);
  return null;
}

/** The modal settings dialog over a working copy of the settings record. */
export function SettingsDialog({ services, sections, firstTab, onClose }: SettingsDialogProps) {
  useGuidanceContext("settings-open");
  const [draft, setDraft] = useState<AppSettings>(() => structuredClone(services.settings.getSettings()));
  const [tabId, setTabId] = useState<SettingsTabId>(() => sections.resolve(firstTab));
  const [saving, setSaving] = useState(false);
  const [saveError, setSaveError] = useState<string | null>(null);
  const change = useCallback((patch: SettingsPatch) => setDraft((current) => patchDraft(current, patch)), []);
  const reload = useCallback(() => setDraft(structuredClone(services.settings.getSettings())), [services]);
  const state = useDialogState(services, draft, change);
  const tabs = sections.listedTabs();
  const tab = tabs.find((t) => t.id === tabId) ?? tabs[0];

  const save = async () => {
    setSaving(true);
    setSaveError(null);
    const { agentBridge: _bridgeSavesItself, ...patch } = draft;
    try {
      await services.settings.updateSettings(patch as SettingsPatch);
      onClose();
    } catch (error: unknown) {
      // The log names the failure only: the working copy holds keys.
      const text = errorText(error);
      services.log("error", "settings", "Saving settings from the dialog failed", text);
      setSaveError(text);
    } finally {
      setSaving(false);
    }
  };

  // Short enough to leave a coachmark's room above the tabs, since below them it would cover the panel.
  return (
    <div id="settings-dialog" className="flex h-[min(72vh,calc(100vh-360px))] min-h-[420px] flex-col">
      <nav className="flex shrink-0 gap-1 border-b border-zinc-800" role="tablist">
        {tabs.map((t) => (
          <button
            key={t.id}
            type="button"
            role="tab"
            data-settings-tab={t.id}
            data-onboarding={t.anchor}
            aria-controls={SETTINGS_TAB_PANEL}
            title={t.tooltip}
            aria-selected={t.id === tab?.id}
            className={`whitespace-nowrap px-3 py-2 text-xs ${t.id === tab?.id ? "border-b-2 border-teal-500 text-zinc-100" : "text-zinc-500 hover:text-zinc-300"}`}
            onClick={() => setTabId(t.id)}
          >
            {t.label}
          </button>
        ))}
      </nav>
      {/* Keyed by tab, so each tab opens scrolled to its top. */}
      <div key={tab?.id} id={SETTINGS_TAB_PANEL} className="min-h-0 flex-1 overflow-y-auto py-3 pr-1" role="tabpanel">
        {tab && <TabContext key={tab.id} tab={tab} />}
        {tab &&
          sections.sectionsOf(tab.id).map((section, index) => {
            const Section = section.component;
            return (
              <div key={index} className={index > 0 ? "mt-4" : undefined}>
                <Section
                  draft={draft}
                  change={change}
                  reload={reload}
                  services={services}
                  state={state}
                  close={onClose}
                />
              </div>
            );
          })}
      </div>
      <footer className="flex shrink-0 items-center justify-end gap-2 border-t border-zinc-800 pt-3">
        {saveError && <span className="mr-auto text-xs text-red-400">{saveError}</span>}
        <button type="button" className="rounded px-3 py-1.5 text-xs text-zinc-300 hover:bg-zinc-800" onClick={onClose}>
          Cancel
        </button>
        <button
          type="button"
          id="save-settings"
          disabled={saving}
          className="rounded bg-teal-600 px-3 py-1.5 text-xs text-white hover:bg-teal-500 disabled:opacity-50"
          onClick={() => void save()}
        >
          Save Settings
        </button>
      </footer>
    </div>
  );
}
