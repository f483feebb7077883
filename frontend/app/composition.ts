// The composition root: the one place where the app's services are built, each from its real
// dependencies (the native door, local storage, the clock and the timers), beside the settings
// and the log of bootServices.ts. Nothing else creates a service instance; tests build their own
// from fakes.

import { browserTimers, sleepOn, systemClock } from "../common/clock";
import { reportToLog } from "../common/logSink";
import { pageStorage } from "../common/pageStorage";
import { settingsService, systemLogService } from "./bootServices";
import { type FrameServices } from "../frame/frameServices";
import type { MissionViewServices } from "../frame/missionViewServices";
import { VAULT_KEYS_OFFERED } from "../frame/planEditor/variables";
import { createPlanRefineSlots } from "../frame/refineDialog/refineSlots";
import { createRunResultsSlot } from "../frame/runResults/RunResultsSlot";
import { saveTextFile } from "../ui/saveTextFile";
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
import { type WiringHooks, type WiringResult, hydrateThenBackup, runStartupWiring } from "../frame/startupWiring";
import { NotificationCenterService, type OsNotifier } from "../log/notificationCenterService";
import { hostAccessFunctions } from "../missions/engine/enginePorts";
import { WorkflowEngine } from "../missions/engine/workflowEngine";
import { RunWaitService } from "../missions/runWaitService";
import type { WorkflowEngineApi } from "../missions/engine/engineApi";
import { createBuiltInRepairHandler } from "../missions/engine/verification/repairHandler";
import { MissionVerification } from "../missions/engine/verification/verificationService";
import { ActionJournalService } from "../missions/records/actionJournalService";
import { DataVaultService } from "../missions/records/dataVaultService";
import { VerdictLogService } from "../missions/records/verdictLogService";
import { parseLlmJson, readLlmJson } from "../models/parseLlmJson";
import { type GeminiClient, LLMService } from "../models/llmService";
import { LlmUsage } from "../models/llmUsage";
import { ProviderFetcher } from "../models/providerFetch";
import { RuntimeStatusStore } from "../models/runtime/statusStore";
import { type EngineModule, PINNED_MODEL_LIBRARY_DIGESTS, WebLlmEngine } from "../models/webLlmEngine";
import {
  app,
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
import { WorkspaceArtifactService } from "../missions/artifacts/workspaceArtifactService";
import { createExecutionRouter } from "../missions/engine/executionRouter";
import { createPlanPreparation } from "../missions/engine/workspacePreparation";
import { resolveExecutionTarget } from "../workspaces/bridgeAccess";
import { explainRunFailure } from "../missions/refine/explainRunFailure";
import type { FailureBrief } from "../missions/refine/failureBrief";
import { PlanEnhancer } from "../missions/refine/planEnhancer";
import { PlanRefiner } from "../missions/refine/planRefiner";
import { refineGoal } from "../missions/refine/refineGoal";
import { MissionPlanCompiler } from "../missions/compiler/missionPlanCompiler";
import { PlanContextCollector, noPlannerWorkspaces } from "../missions/compiler/planContextCollector";
import { GoalHistory } from "../missions/records/goalHistory";
import { LastRunTracker, type TrackedEngine } from "../missions/records/lastRunTracker";
import { type MissionHistoryRecorder, inertMissionHistory } from "../missions/records/missionHistory";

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

// ---- mission routing, plan preparation and artifacts: the execution router (host or workspace
// driver per attempt), the workspace and window-id preparation before a run, and the artifact
// files and index. The workflow engine is handed all three.

export const executionRouter = createExecutionRouter({
  environments: halyxEnvironmentService,
  drivers: environmentDriverRegistry,
  resolveTarget: resolveExecutionTarget,
  now: systemClock.now,
});

export const planPreparation = createPlanPreparation({
  environments: halyxEnvironmentService,
  resolveTarget: resolveExecutionTarget,
  desktop: desktopAutomationService,
  world: desktopWorldModelService,
  now: systemClock.now,
});

export const workspaceArtifactService = new WorkspaceArtifactService({
  door: {
    isShell: isDesktopShellRuntime,
    invoke: (cmd, args) => invoke(cmd, args),
    open: (path) => shell.open(path),
    execute: (args) => shell.execute(args),
  },
  storage: pageStorage,
  now: systemClock.now,
  console,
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

// ---- mission compiler, planner context and run records: missionPlanCompiler,
// planContextCollector, lastRunTracker, the goal history, the mission history recorder and the
// distil nudges (a chunk of their own)

export const planContextCollector = new PlanContextCollector({
  settings: () => settingsService.getSettings(),
  desktopSnapshot: () => desktopAutomationService.getDesktopStateSnapshot(),
  worldMatrix: (maxChars) =>
    desktopWorldModelService.buildWorldMatrixPrompt(desktopWorldModelService.getState(), maxChars),
  orgModel: {
    orgMatrix: () => tailorPlannerContext.orgMatrix(),
    processCount: () => orgModelService.getState().processes.length,
  },
  learnedWorkflows: (goal) => proceduralMemoryService.findRelevantForGoal(goal),
  // Read at compile time, so the vault composed further down is there by then.
  vault: { list: () => dataVaultService.list() },
  externalTools: () => tailorPlannerContext.externalTools(),
  // Private Workspace descriptions for workspace compiles; the host is the active target.
  workspaces: noPlannerWorkspaces,
  now: systemClock.now,
});

export const missionPlanCompiler = new MissionPlanCompiler({
  model: llmService,
  parseJson: readLlmJson,
  context: planContextCollector,
  hasLiveMirror: () =>
    desktopAutomationService
      .getHostSessionsSync()
      .some((session) => desktopAutomationService.hasMirrorCapture(session.target_window_id)),
  now: systemClock.now,
  random: Math.random,
});

/** The mission history's recorder of compiled plans. */
export const missionHistory: MissionHistoryRecorder = inertMissionHistory;

export const lastRunTracker = new LastRunTracker(systemClock.now);

/** The start-up slot "lastRunTracker": the tracker follows the engine's run completions. */
export function wireLastRunTracker(engine: TrackedEngine): void {
  lastRunTracker.init(engine);
}

const goalHistory = new GoalHistory(pageStorage);
export const listGoals = (): string[] => goalHistory.listGoals();
export const recordGoal = (text: string): string[] => goalHistory.recordGoal(text);

/** The distil nudge, loaded at the first run completion that asks for it. */
export async function loadDistillNudges() {
  const nudges = await import("../missions/records/distillNudgeService");
  return {
    shouldNudgeDistill: nudges.shouldNudgeDistill,
    localDayKey: nudges.localDayKey,
    records: new nudges.DistillNudgeService(pageStorage),
  };
}
// ---- Define view and plan dock: the roads they have here (the rest stays absent and hidden)

export const missionViewServices: MissionViewServices = {
  compiler: missionPlanCompiler,
  goalHistory: { listGoals, recordGoal },
  refineGoal: (goal) => refineMissionGoal(goal),
  missionHistory: {
    recordPlan: (plan) => missionHistory.recordPlan(plan),
    // The history keeps no plans of its own yet, so an accepted edit has nothing stored to replace.
    replacePlan: () => undefined,
  },
  activeTarget: () => {
    const target = halyxEnvironmentService.getActiveTarget();
    if (target.kind !== "environment") return { kind: "host" };
    const record = halyxEnvironmentService.get(target.environmentId);
    return { kind: "environment", environmentId: target.environmentId, name: record?.name || target.environmentId };
  },
  startWorkspace: async (environmentId) => void (await halyxEnvironmentService.ensureStarted(environmentId)),
  sessionTokens: () => llmUsage.getLlmUsageSummary().sessionTokens,
  workspaceName: (environmentId) => halyxEnvironmentService.get(environmentId)?.name || undefined,
  vaultKeys: () =>
    dataVaultService
      .list()
      .slice(0, VAULT_KEYS_OFFERED)
      .map((entry) => ({ key: entry.key })),
  runWaits: runWaitService,
  // Appending before the stored state is read would lose the entry when the load replaces the state.
  appendWorldTimeline: (entry) =>
    void desktopWorldModelService.ensureLoaded().then(() => desktopWorldModelService.appendTimeline(entry)),
  // runResults and refine read services made further down; they are filled in at the end.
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

// ---- verification, the verdict log, the action journal and the Data Vault

export const verdictLogService = new VerdictLogService({
  storage: pageStorage,
  isShell: isDesktopShellRuntime,
  openStore: (path, options) => loadStore(path, options),
  timers: browserTimers,
});

/** The engine's verification; the engine is built with it. */
export const missionVerification = new MissionVerification({
  capturePostState: (windowId) => postStateCaptureService.capture(windowId),
  settings: () => settingsService.getSettings().verification,
  appendVerdict: (entry) => verdictLogService.append(entry),
  verifyCapture: (capture, context) => outputCaptureService.verifyStep(capture, context),
  builtInRepair: createBuiltInRepairHandler({
    generate: (prompt, task, options) => llmService.generateContent(prompt, task, options),
    parse: parseLlmJson,
    worldMatrix: (maxChars) =>
      desktopWorldModelService.buildWorldMatrixPrompt(desktopWorldModelService.getState(), maxChars),
    liveNativeWindows: async () => {
      await desktopAutomationService.refreshNativeWindows();
      return desktopAutomationService.getNativeWindowsSnapshot();
    },
  }),
  timers: browserTimers,
});

// The journal loads the engine when its start-up slot runs; the engine arrives through the two
// functions below, which the composition calls with it before the frame starts the wiring.
// The engine handed in last before the journal's slot runs is the one it follows.
let journalEngine: WorkflowEngineApi | null = null;
let engineHanded: () => void = () => undefined;
const engineArrived = new Promise<void>((resolve) => (engineHanded = resolve));
const handEngineToJournal = (engine: WorkflowEngineApi) => {
  journalEngine = engine;
  engineHanded();
};

export const actionJournalService = new ActionJournalService({
  storage: pageStorage,
  timers: browserTimers,
  clock: systemClock,
  loadEngine: () => engineArrived.then(() => journalEngine!),
});

export const dataVaultService = new DataVaultService({ storage: pageStorage, clock: systemClock });

/** Fills the Data Vault's start-up slot: from then on it harvests every finished run of the engine. */
export function wireDataVault(engine: WorkflowEngineApi): void {
  handEngineToJournal(engine);
  appWiring.dataVault = () =>
    dataVaultService.init({
      subscribeRunComplete: (listener) => engine.subscribeRunComplete(listener),
      getAllCapturedOutputs: () => engine.getAllCapturedOutputs(),
      getLoopBindingNames: () => engine.getLoopBindingNames().filter((name) => name.trim() !== ""),
    });
}

/** Fills the template augmenter's start-up slot: plans read the vault as `{{vault.<key>}}`. */
export function wireTemplateAugmenter(engine: WorkflowEngineApi): void {
  handEngineToJournal(engine);
  appWiring.templateAugmenter = () => engine.setTemplateAugmenter(() => dataVaultService.asTemplateOutputs() ?? {});
}

appWiring.actionJournal = () => actionJournalService.init();
// The recordings', skills' and backup's store loads join this list and this starter.
const noBackupYet = () => undefined;
appWiring.storeHydration = () => hydrateThenBackup([() => verdictLogService.hydrateFromStoreFile()], noBackupYet);

// ---- the workflow engine: its desktop, dialog, capture and wait services, the workspace ports,
// the frame's engine slot and the procedural-memory recorder's start-up hook

export const workflowEngine = new WorkflowEngine({
  desktop: desktopAutomationService,
  dialogGuard: dialogGuardService,
  capture: outputCaptureService,
  postState: postStateCaptureService,
  world: desktopWorldModelService,
  runWaits: runWaitService,
  settings: () => settingsService.getSettings(),
  native: { isShell: isDesktopShellRuntime, invoke: (cmd, args) => invoke(cmd, args) },
  clock: systemClock,
  router: executionRouter,
  preparation: planPreparation,
  artifacts: workspaceArtifactService,
});
workflowEngine.setVerification(missionVerification);
workflowEngine.setEnvironments(halyxEnvironmentService);
workflowEngine.setHostAccess(hostAccessFunctions);
workflowEngine.setDriverRegistry(environmentDriverRegistry);

frameServices.engine = workflowEngine;
wireDataVault(workflowEngine);
wireTemplateAugmenter(workflowEngine);
appWiring.lastRunTracker = () => wireLastRunTracker(workflowEngine);
appWiring.proceduralMemoryRecorder = () =>
  runOutcomeRecorder.init(
    (listener) => workflowEngine.subscribeRunComplete(listener),
    () => workflowEngine.getState().plan,
  );

// ---- plan refinement, plan comparison and the failure brief (model rewrites of plans and goals,
// the failure explanation); the diff, the brief and the verdict summary are pure functions.

const planRewriteDeps = { model: llmService, parseJson: readLlmJson, now: systemClock.now };

export const planEnhancer = new PlanEnhancer(planRewriteDeps);
export const planRefiner = new PlanRefiner(planRewriteDeps);
/** The Define view's goal Enhance. */
export const refineMissionGoal = (draft: string) => refineGoal(draft, planRewriteDeps);
/** The run-results panel's explanation of a failure brief. */
export const explainMissionFailure = (brief: FailureBrief) => explainRunFailure(brief, planRewriteDeps);

// ---- the plan dock's run results and refine dialogs, over the services made above

missionViewServices.runResults = createRunResultsSlot({
  verdicts: verdictLogService,
  journal: actionJournalService,
  settings: settingsService,
  engine: workflowEngine,
  explainFailure: explainMissionFailure,
  saveFile: (name, text) => saveTextFile(name, text),
  // No skill library feeds the report here, so its skills list is empty.
  skills: () => [],
  now: systemClock.now,
});
missionViewServices.refine = createPlanRefineSlots({ enhancer: planEnhancer, refiner: planRefiner });
