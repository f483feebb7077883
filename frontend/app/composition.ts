// The composition root: the one place where the app's services are built, each from its real
// dependencies (the native door, local storage, the clock and the timers). Nothing else creates
// a service instance; tests build their own from fakes.

import { browserTimers, sleepOn, systemClock } from "../common/clock";
import { reportToLog, setLogReporter } from "../common/logSink";
import { pageStorage } from "../common/pageStorage";
import { type FrameServices } from "../frame/frameServices";
import type { MissionViewServices } from "../frame/missionViewServices";
import { DesktopAutomationService } from "../desktop/desktopAutomationService";
import { ProceduralMemoryService } from "../desktop/proceduralMemoryService";
import { RunOutcomeRecorder } from "../desktop/runOutcomeRecorder";
import {
  type DesktopServiceHost,
  dialogGuardDeps,
  outputCaptureDeps,
  postStateDeps,
  visionLocatorDeps,
} from "../desktop/desktopServiceDeps";
import { DialogGuardService } from "../desktop/dialogGuardService";
import { OutputCaptureService } from "../desktop/outputCaptureService";
import { PostStateCaptureService } from "../desktop/postStateCaptureService";
import { VisionClickLocator } from "../desktop/visionClick";
import { createMacroMedia } from "../macros/macroMedia";
import { type MacroInputEvent, createMacroOsCapture } from "../macros/macroOsCapture";
import { FrameLayout } from "../frame/frameLayout";
import { type WiringHooks, type WiringResult, runStartupWiring } from "../frame/startupWiring";
import { NotificationCenterService, type OsNotifier } from "../log/notificationCenterService";
import { type CaptureTarget, SystemLogService } from "../log/systemLogService";
import { RunWaitService } from "../missions/runWaitService";
import { type GeminiClient, LLMService } from "../models/llmService";
import { LlmUsage } from "../models/llmUsage";
import { ProviderFetcher } from "../models/providerFetch";
import { RuntimeStatusStore } from "../models/runtime/statusStore";
import { type EngineModule, PINNED_MODEL_LIBRARY_DIGESTS, WebLlmEngine } from "../models/webLlmEngine";
import { SettingsService } from "../settings/settingsService";
import {
  app,
  credentials,
  errorText,
  fetchHead,
  invoke,
  isDesktopShellRuntime,
  isDesktopShellWindows,
  listen,
  loadStore,
  makerOrigin,
  processControl,
  shell,
  updater,
} from "../shell/native";
import { fetchConnectDocument } from "../models/connect/connectInput";
import { decodeQrFromImage, decodeQrFromVideo } from "../models/connect/qr";
import { PROVIDER_ENDPOINTS } from "../models/providerEndpoints";
import { discoverCompatModels, verifyProviderKey } from "../models/providerKeys";
import { autoDetectRuntime, checkRuntimeSecret } from "../models/runtime/probe";
import { OnboardingService } from "../onboarding/onboardingService";
import { UpdateCheckerService, type UpdaterProgress } from "../updates/updateCheckerService";
import type { SettingsDialogServices } from "../frame/settingsDialog/dialogServices";
import { registerBuiltInSections } from "../frame/settingsDialog/builtInSections";
import { type SettingsSection, SettingsSections, type SettingsTabId } from "../frame/settingsDialog/settingsTabs";
import { DesktopWorldModelService } from "../worldModel/desktopWorldModelService";
import { pageScreenCapture } from "./pageScreenCapture";
import { CdpBrowserService, type WebSocketLike, httpGetJson, openWebSocket } from "../workspaces/cdpClient";
import { isChromiumProcess } from "../workspaces/cdpTargets";
import { EnvironmentDriverRegistry, registerEnvironmentDrivers } from "../workspaces/environmentDrivers";
import { HalyxEnvironmentService } from "../workspaces/environmentService";
import { desktopDevToolsAccess, environmentReconcileHook } from "../workspaces/workspaceWiring";
import { ExternalToolRegistry } from "../tailor/orgModel/externalToolRegistry";
import { OrgModelService, TAILOR_STORE_FILE } from "../tailor/orgModel/orgModelService";
import { plannerOrgMatrix } from "../tailor/orgModel/plannerMatrix";
import { canvasImageCodec } from "./canvasImageCodec";

// ---- settings and the log

export const settingsService = new SettingsService({
  isShell: isDesktopShellRuntime,
  openStore: (path, options) => loadStore(path, options),
  vault: {
    getAll: () => credentials.getAll(),
    set: (name, value) => credentials.set(name, value),
    delete: (name) => credentials.delete(name),
  },
  storage: pageStorage,
});

export const systemLogService = new SystemLogService({
  storage: pageStorage,
  timers: browserTimers,
  now: systemClock.now,
  secrets: () => Object.values(settingsService.getSettings().apiKeys).filter((key) => key.length > 0),
  isShell: isDesktopShellRuntime,
  captureTarget: () => (typeof window === "undefined" ? undefined : (window as unknown as CaptureTarget)),
});

// Services below the log report through the sink from here on.
setLogReporter((level, source, message, detail) => systemLogService.log(level, source, message, detail));

const browserOsNotifier: OsNotifier = {
  pageHidden: () => typeof document !== "undefined" && document.visibilityState !== "visible",
  permitted: () => typeof Notification !== "undefined" && Notification.permission === "granted",
  show: (title, body) => {
    new Notification(title, body === undefined ? undefined : { body });
  },
};

export const notificationCenterService = new NotificationCenterService({
  storage: pageStorage,
  timers: browserTimers,
  now: systemClock.now,
  os: browserOsNotifier,
});

// ---- model providers

const providerFetcher = new ProviderFetcher({
  invoke: (cmd, args) => invoke(cmd, args),
  isShell: isDesktopShellRuntime,
  fetch: (url, init) => globalThis.fetch(url, init),
});

export const provider_fetch = providerFetcher.fetch;

export const runtimeStatusStore = new RuntimeStatusStore({
  now: systemClock.now,
  fetchImpl: provider_fetch,
  defaultCredential: () => settingsService.getSettings().corvantheRuntime.defaultCredential,
});

async function sha256Hex(bytes: ArrayBuffer): Promise<string> {
  const digest = await crypto.subtle.digest("SHA-256", bytes);
  return [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, "0")).join("");
}

export const webLlmEngine = new WebLlmEngine({
  hasWebGpu: () => hasWebGpu(),
  loadModule: async () => (await import("@mlc-ai/web-llm")) as unknown as EngineModule,
  fetchBytes: async (url) => {
    const response = await fetch(url);
    if (!response.ok) throw new Error(`Model library download failed (HTTP ${response.status}).`);
    return response.arrayBuffer();
  },
  sha256Hex,
  makeObjectUrl: (bytes) => URL.createObjectURL(new Blob([bytes], { type: "application/wasm" })),
  pinnedLibraryDigests: PINNED_MODEL_LIBRARY_DIGESTS,
});

export const llmUsage = new LlmUsage({ storage: pageStorage() ?? null, now: systemClock.now, timers: browserTimers });

let geminiModule: Promise<typeof import("@google/genai")> | null = null;
const geminiClients = new Map<string, GeminiClient>();

async function createGeminiClient(apiKey: string, baseUrl: string): Promise<GeminiClient> {
  const cached = geminiClients.get(`${baseUrl}\n${apiKey}`);
  if (cached) return cached;
  geminiModule ??= import("@google/genai");
  const { GoogleGenAI } = await geminiModule;
  const client = new GoogleGenAI({ apiKey, httpOptions: { baseUrl } }) as unknown as GeminiClient;
  geminiClients.set(`${baseUrl}\n${apiKey}`, client);
  return client;
}

export const llmService = new LLMService({
  settings: settingsService,
  fetch: (url, init) => globalThis.fetch(url, init),
  providerFetch: provider_fetch,
  createGeminiClient,
  localEngine: webLlmEngine,
  classAvailability: () => runtimeStatusStore.classAvailability(),
  usage: llmUsage,
  sleep: sleepOn(browserTimers),
});

// ---- macros

// The recorder's entry for the user's own input; the recorder puts its `recordOsEvent` here.
let macroOsEventReceiver: (event: MacroInputEvent) => void = () => undefined;
export function setMacroOsEventReceiver(receive: (event: MacroInputEvent) => void): void {
  macroOsEventReceiver = receive;
}

export const macroOsCapture = createMacroOsCapture({
  invoke,
  listen,
  isShellWindows: () => isDesktopShellRuntime() && isDesktopShellWindows(),
  receive: (event) => macroOsEventReceiver(event),
});

export const macroMedia = createMacroMedia({
  invoke,
  isShell: isDesktopShellRuntime,
  now: systemClock.now,
  // A mirror's frame when there is one, else the screen area of the native window.
  captureFramePng: (windowId) => desktopAutomationService.captureWindowFrameBase64Png(windowId),
  codec: canvasImageCodec,
});

// ---- missions

export const runWaitService = new RunWaitService({ ...systemClock, ...browserTimers }, console);

// ---- DevTools and Private Workspaces

/** DevTools over the webview's own WebSocket; JSON endpoints through the shell's loopback fetch. */
export const cdpBrowserService = new CdpBrowserService(
  {
    openSocket: (url) => openWebSocket(url, (target) => new WebSocket(target) as unknown as WebSocketLike),
    getJson: (url) =>
      httpGetJson(url, {
        isShell: isDesktopShellRuntime,
        invoke: (cmd, args) => invoke(cmd, args),
        fetch: (target) => globalThis.fetch(target),
      }),
  },
  browserTimers,
);

export const environmentDriverRegistry = new EnvironmentDriverRegistry();
registerEnvironmentDrivers(environmentDriverRegistry, []);

export const halyxEnvironmentService = new HalyxEnvironmentService({
  storage: pageStorage,
  drivers: environmentDriverRegistry,
  now: systemClock.now,
  timers: browserTimers,
});

// ---- desktop control

export const desktopWorldModelService = new DesktopWorldModelService({
  isShell: isDesktopShellRuntime,
  openStore: (path, options) => loadStore(path, options),
  storage: pageStorage,
  clock: systemClock,
  timers: browserTimers,
});

// The desktop service and the services around it reach each other through this host, read lazily.
const desktopHost: DesktopServiceHost = {
  isShell: isDesktopShellRuntime,
  isWindows: isDesktopShellWindows,
  invoke: (cmd, args) => invoke(cmd, args),
  settings: () => settingsService.getSettings(),
  llm: llmService,
  get desktop() {
    return desktopAutomationService;
  },
  mirrorFrame: (windowId) => desktopAutomationService.captureVideoFrameAsBase64Png(windowId),
  sleep: sleepOn(browserTimers),
  now: systemClock.now,
  monotonicNow: () => globalThis.performance.now(),
  timers: browserTimers,
  log: (level, message) => reportToLog(level, "desktop", message),
};

export const postStateCaptureService = new PostStateCaptureService(postStateDeps(desktopHost));

export const desktopAutomationService: DesktopAutomationService = new DesktopAutomationService({
  door: {
    isShell: isDesktopShellRuntime,
    isWindows: isDesktopShellWindows,
    invoke: (cmd, args) => invoke(cmd, args),
    execute: (args) => shell.execute(args),
    openUrl: async (url) => {
      if (isDesktopShellRuntime()) await shell.open(url);
      else globalThis.open?.(url, "_blank", "noopener");
    },
  },
  clock: systemClock,
  timers: browserTimers,
  runWait: runWaitService,
  world: desktopWorldModelService,
  settings: () => settingsService.getSettings(),
  log: (level, message) => reportToLog(level, "desktop", message),
  screenCapture: pageScreenCapture(browserTimers),
  browserClipboard: async () =>
    typeof navigator !== "undefined" && navigator.clipboard ? navigator.clipboard.readText() : "",
  vision: new VisionClickLocator(visionLocatorDeps(desktopHost)),
  preStep: postStateCaptureService,
  cdp: desktopDevToolsAccess(cdpBrowserService),
  isChromiumProcess,
});

export const dialogGuardService = new DialogGuardService(dialogGuardDeps(desktopHost));

export const outputCaptureService = new OutputCaptureService(outputCaptureDeps(desktopHost, postStateCaptureService));

export const proceduralMemoryService = new ProceduralMemoryService({ storage: pageStorage, clock: systemClock });

/** Subscribed by the engine's start-up hook, which hands it the run notifications and the current plan. */
export const runOutcomeRecorder = new RunOutcomeRecorder(proceduralMemoryService);
// ---- Tailor

export const orgModelService = new OrgModelService({
  storage: pageStorage,
  openStore: async () => (isDesktopShellRuntime() ? loadStore(TAILOR_STORE_FILE, { autoSave: true }) : null),
  now: systemClock.now,
  timers: browserTimers,
});

export const externalToolRegistry = new ExternalToolRegistry();

/** Document text extraction, a chunk of its own (with the PDF engine and its worker) loaded on first use. */
export const loadTextExtraction = () => import("../tailor/extract/extractText");

/**
 * Tailor's two sources of the planner context: the outside AI tools, and the organisation matrix
 * for the model that plans (findings from local-only collections stay out of a cloud model's).
 */
export const tailorPlannerContext = {
  externalTools: () => externalToolRegistry.getAllTools(),
  orgMatrix: async (): Promise<string> => {
    await orgModelService.ensureLoaded();
    return plannerOrgMatrix(
      orgModelService.getState(),
      settingsService.getSettings(),
      llmService.resolveModelForTask("planning"),
    );
  },
};

// ---- onboarding and updates

export const onboardingService = new OnboardingService({
  isShell: isDesktopShellRuntime,
  openStore: (path, options) => loadStore(path, options),
  storage: pageStorage,
  now: systemClock.now,
});

const openExternal = (url: string) => {
  if (isDesktopShellRuntime()) void shell.open(url).catch(() => undefined);
  else globalThis.open?.(url, "_blank", "noopener");
};

const UPDATER_PROGRESS_EVENT = "halyx://updater-progress";

export const updateCheckerService = new UpdateCheckerService({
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
  getJson: async (url) => {
    const response = await globalThis.fetch(url, { cache: "no-store" });
    return { ok: response.ok, json: response.ok ? await response.json() : null };
  },
  notify: (input) => void notificationCenterService.notify(input),
  log: (level, source, message, detail) => systemLogService.log(level, source, message, detail),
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

// ---- the settings dialog

const runtimeCall = () => ({
  fetchImpl: provider_fetch,
  defaultCredential: settingsService.getSettings().corvantheRuntime.defaultCredential,
});

const settingsSections = new SettingsSections();
registerBuiltInSections(settingsSections);

/** Adds a section to a settings tab; a tab is listed once it has one. */
export function registerSettingsSection(tab: SettingsTabId, section: SettingsSection): void {
  settingsSections.register(tab, section);
}

const hasWebGpu = () =>
  typeof navigator !== "undefined" && "gpu" in navigator && Boolean((navigator as { gpu?: unknown }).gpu);

const settingsDialogServices: SettingsDialogServices = {
  settings: settingsService,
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
  systemLog: systemLogService,
  log: (level, source, message, detail) => systemLogService.log(level, source, message, detail),
  openExternal,
  hasWebGpu,
  isShell: isDesktopShellRuntime,
  setTimeout: (fn, ms) => browserTimers.setTimeout(fn, ms),
  clearTimeout: (handle) => browserTimers.clearTimeout(handle),
};

// ---- Define view and plan dock: the roads they have here (the rest stays absent and hidden)

export const missionViewServices: MissionViewServices = {
  runWaits: runWaitService,
  // Appending before the stored state is read would lose the entry when the load replaces the state.
  appendWorldTimeline: (entry) =>
    void desktopWorldModelService.ensureLoaded().then(() => desktopWorldModelService.appendTimeline(entry)),
};

// ---- the frame

/** The start-up hooks of the services that have one, in the slots of the wiring table. */
export const appWiring: WiringHooks = {
  environmentReconcile: environmentReconcileHook(halyxEnvironmentService),
  updateCheckerBoot: () => updateCheckerService.bootCheck(),
};

let wiring: Promise<WiringResult> | null = null;

export const frameServices: FrameServices = {
  settings: settingsService,
  systemLog: systemLogService,
  notifications: notificationCenterService,
  layout: new FrameLayout(),
  timers: browserTimers,
  storage: pageStorage,
  shell: { isShell: isDesktopShellRuntime, version: () => app.version() },
  now: systemClock.now,
  runtimeStatus: runtimeStatusStore,
  hasWebGpu,
  settingsDialog: { services: settingsDialogServices, sections: settingsSections },
  onboarding: onboardingService,
  updates: updateCheckerService,
  startWiring: () => (wiring ??= runStartupWiring(appWiring)),
  workspaces: halyxEnvironmentService,
  tailor: { orgModel: orgModelService, loadTextExtraction },
  missions: missionViewServices,
  desktop: desktopAutomationService,
};
