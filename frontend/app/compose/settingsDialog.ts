// The settings dialog's area: the onboarding and update services it shows (the frame shows them
// too), its sections, and the services its tabs work with.

import { browserTimers, systemClock } from "../../common/clock";
import { pageStorage } from "../../common/pageStorage";
import { registerBuiltInSections } from "../../frame/settingsDialog/builtInSections";
import { type DataSectionPorts, registerDataSections } from "../../frame/settingsDialog/dataSections";
import type { SettingsDialogServices } from "../../frame/settingsDialog/dialogServices";
import { type SettingsSection, SettingsSections, type SettingsTabId } from "../../frame/settingsDialog/settingsTabs";
import type { WiringHooks } from "../../frame/startupWiring";
import type { FrameServices } from "../../frame/frameServices";
import type { NotificationCenterService } from "../../log/notificationCenterService";
import type { SystemLogService } from "../../log/systemLogService";
import { fetchConnectDocument } from "../../models/connect/connectInput";
import { decodeQrFromImage, decodeQrFromVideo } from "../../models/connect/qr";
import { PROVIDER_ENDPOINTS } from "../../models/providerEndpoints";
import { discoverCompatModels, verifyProviderKey } from "../../models/providerKeys";
import { autoDetectRuntime, checkRuntimeSecret } from "../../models/runtime/probe";
import { errorText } from "../../common/errorText";
import { OnboardingService } from "../../onboarding/onboardingService";
import type { SettingsService } from "../../settings/settingsService";
import {
  app,
  fetchHead,
  isDesktopShellRuntime,
  listen,
  loadStore,
  makerOrigin,
  processControl,
  shell,
  updater,
} from "../../shell/native";
import { UpdateCheckerService, type UpdaterProgress } from "../../updates/updateCheckerService";
import type { ModelsArea } from "./models";

export interface SettingsDialogNeeds {
  settings: SettingsService;
  systemLog: SystemLogService;
  notifications: NotificationCenterService;
  models: Pick<ModelsArea, "provider_fetch" | "runtimeStatusStore" | "hasWebGpu" | "localModelUnavailable">;
  verdicts: SettingsDialogServices["verdicts"];
  /** The owners the Data & Alerts sections after "App updates" act on. */
  dataSections: DataSectionPorts;
}

const UPDATER_PROGRESS_EVENT = "halyx://updater-progress";

const openExternal = (url: string) => {
  if (isDesktopShellRuntime()) void shell.open(url).catch(() => undefined);
  else globalThis.open?.(url, "_blank", "noopener");
};

export function composeSettingsDialog({
  settings,
  systemLog,
  notifications,
  models,
  dataSections,
  verdicts,
}: SettingsDialogNeeds) {
  const { provider_fetch, runtimeStatusStore, hasWebGpu, localModelUnavailable } = models;
  const log: SettingsDialogServices["log"] = (level, source, message, detail) =>
    systemLog.log(level, source, message, detail);

  const onboardingService = new OnboardingService({
    isShell: isDesktopShellRuntime,
    openStore: (path, options) => loadStore(path, options),
    storage: pageStorage,
    now: systemClock.now,
  });

  const updateCheckerService = new UpdateCheckerService({
    storage: pageStorage,
    now: systemClock.now,
    isShell: isDesktopShellRuntime,
    makerOrigin,
    currentVersion: () => app.version(),
    head: async (url, timeoutMs) => {
      if (isDesktopShellRuntime()) {
        try {
          return await fetchHead(url, timeoutMs);
        } catch (error: unknown) {
          throw new Error(errorText(error));
        }
      }
      const response = await globalThis.fetch(url, { method: "HEAD", cache: "no-store" });
      return { status: response.status, headers: Object.fromEntries(response.headers.entries()) };
    },
    getJson: async (url, signal) => {
      const response = await globalThis.fetch(url, { cache: "no-store", signal });
      return { ok: response.ok, json: response.ok ? await response.json() : null };
    },
    notify: (input) => void notifications.notify(input),
    log,
    updater: {
      check: () => updater.check(),
      downloadAndInstall: async (onProgress) => {
        const stop = await listen<UpdaterProgress>(UPDATER_PROGRESS_EVENT, (event) => onProgress(event.payload));
        try {
          await updater.downloadAndInstall(UPDATER_PROGRESS_EVENT);
        } finally {
          stop();
        }
      },
    },
    restart: () => processControl.restart(),
    openUrl: openExternal,
  });

  const runtimeCall = () => ({
    fetchImpl: provider_fetch,
    defaultCredential: settings.getSettings().corvantheRuntime.defaultCredential,
  });

  const settingsSections = new SettingsSections();
  registerBuiltInSections(settingsSections);
  /** Adds a section to a settings tab; a tab is listed once it has one. */
  const registerSettingsSection = (tab: SettingsTabId, section: SettingsSection): void =>
    settingsSections.register(tab, section);

  const settingsDialogServices: SettingsDialogServices = {
    settings,
    runtimeStatus: runtimeStatusStore,
    verifyKey: (provider, key, runtimeBaseUrl) =>
      verifyProviderKey(provider, key, runtimeBaseUrl, {
        fetch: (url, init) => provider_fetch(url, init),
        endpoints: PROVIDER_ENDPOINTS,
        runtime: runtimeCall(),
        // The one forced refresh after a runtime check, so the indicator follows.
        onRuntimeChecked: (base, secret) =>
          void runtimeStatusStore.refresh(base, secret, { force: true }).catch(() => undefined),
      }),
    checkSecret: (baseUrl, key, timeoutMs) => checkRuntimeSecret(baseUrl, key, { ...runtimeCall(), timeoutMs }),
    autoDetect: (baseUrl, secret) => autoDetectRuntime(baseUrl, { ...runtimeCall(), secretKey: secret }),
    discoverCompat: (baseUrl, key) => discoverCompatModels(baseUrl, key, { fetchImpl: provider_fetch }),
    fetchConnectDocument: (baseUrl, secret, appName) => fetchConnectDocument(baseUrl, secret, appName, runtimeCall()),
    quickConnect: {
      clipboard: () => (typeof navigator === "undefined" ? undefined : navigator.clipboard),
      decodeImage: decodeQrFromImage,
      decodeVideo: decodeQrFromVideo,
      getCamera: () => navigator.mediaDevices.getUserMedia({ video: { facingMode: "environment" }, audio: false }),
      setTimeout: (fn, ms) => browserTimers.setTimeout(fn, ms),
      setInterval: (fn, ms) => globalThis.setInterval(fn, ms),
      clearInterval: (handle) => globalThis.clearInterval(handle as ReturnType<typeof setInterval>),
    },
    onboarding: onboardingService,
    updates: updateCheckerService,
    verdicts,
    systemLog,
    log,
    openExternal,
    hasWebGpu,
    localModelUnavailable,
    isShell: isDesktopShellRuntime,
    setTimeout: (fn, ms) => browserTimers.setTimeout(fn, ms),
    clearTimeout: (handle) => browserTimers.clearTimeout(handle),
  };

  const wiring: WiringHooks = { updateCheckerBoot: () => updateCheckerService.bootCheck() };
  registerDataSections(registerSettingsSection, dataSections);
  const frame: Pick<FrameServices, "settingsDialog" | "onboarding" | "updates"> = {
    settingsDialog: { services: settingsDialogServices, sections: settingsSections },
    onboarding: onboardingService,
    updates: updateCheckerService,
  };

  return {
    onboardingService,
    updateCheckerService,
    settingsSections,
    registerSettingsSection,
    settingsDialogServices,
    wiring,
    frame,
  };
}

export type SettingsDialogArea = ReturnType<typeof composeSettingsDialog>;
