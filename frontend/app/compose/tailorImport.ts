// Tailor's import side: the native file door, the corpus, the mission candidates with the
// analysis loader, and the import service over the areas whose records it learns from. Built
// after the schedule area, whose schedules promote candidates.

import { decodeText } from "../../tailor/extract/textDecoding";
import { readMacroExport } from "../../tailor/import/macroExportRead";
import { browserTimers, systemClock } from "../../common/clock";
import type { FrameLayout } from "../../frame/frameLayout";
import type { SettingsService } from "../../settings/settingsService";
import { invoke, isDesktopShellRuntime, listen, shell } from "../../shell/native";
import { createCorpusStore } from "../../tailor/import/corpusStore";
import { TailorImportService } from "../../tailor/import/tailorImportService";
import { createTailorNative } from "../../tailor/native/tailorNative";
import { knownSystemsOf, synthesisWorldOf } from "../../tailor/synthesis/worldLinks";
import type { DesktopArea } from "./desktop";
import type { MacrosArea } from "./macros";
import type { MissionsArea } from "./missions";
import type { ModelsArea } from "./models";
import type { ScheduleArea } from "./schedule";
import type { TailorArea } from "./tailor";
import { composeTailorCandidates, pageYield } from "./tailorCandidates";
import { composeTailorTour } from "./tailorTour";
import type { TailorPanelServices } from "../../tailor/views/tailorPanelServices";
import { beforeNextPaint } from "../../tailor/views/pageFrame";

export interface TailorImportNeeds {
  settings: SettingsService;
  models: ModelsArea;
  desktop: DesktopArea;
  macros: MacrosArea;
  missions: MissionsArea;
  schedule: ScheduleArea;
  tailor: TailorArea;
  layout: FrameLayout;
  notify: (notice: { kind: string; severity: "info"; title: string; body: string }) => void;
}

/** Calls the listener when the page becomes visible or the window gains focus. */
function onPageActive(listener: () => void): () => void {
  if (typeof window === "undefined" || typeof document === "undefined") return () => undefined;
  const onVisibility = () => {
    if (document.visibilityState === "visible") listener();
  };
  window.addEventListener("focus", listener);
  document.addEventListener("visibilitychange", onVisibility);
  return () => {
    window.removeEventListener("focus", listener);
    document.removeEventListener("visibilitychange", onVisibility);
  };
}

/** Tailor's import worker, in a chunk of its own loaded at first use. */
const importWorker = () => import("../../tailor/import/pageImportWorker").then((chunk) => chunk.importWorker);

export function composeTailorImport(needs: TailorImportNeeds) {
  const { settings, models, desktop, macros, missions, schedule, tailor, layout, notify } = needs;
  const { orgModelService } = tailor;
  const tailorNative = createTailorNative({
    isShell: isDesktopShellRuntime,
    invoke,
    listen,
    open: (target) => shell.open(target),
  });
  const corpusStore = createCorpusStore({
    native: tailorNative,
    indexedDb: () => (typeof indexedDB === "undefined" ? undefined : indexedDB),
  });
  const { missionCandidateService, loadTailorAnalysis } = composeTailorCandidates({
    orgModelService,
    settings,
    llmService: models.llmService,
    desktopWorldModelService: desktop.desktopWorldModelService,
    corpus: corpusStore,
    reduceInWorker: async (input) => (await tailor.loadTextExtraction()).reduceInWorker(input),
    prepassInWorker: async (input) => (await tailor.loadTextExtraction()).prepassInWorker(input),
  });
  const { workflowEngine } = missions;
  const tailorImportService = new TailorImportService({
    native: tailorNative,
    corpus: corpusStore,
    orgModel: orgModelService,
    analysis: loadTailorAnalysis,
    candidates: missionCandidateService,
    loadTextExtraction: tailor.loadTextExtraction,
    knownSystems: () => knownSystemsOf(synthesisWorldOf(desktop.desktopWorldModelService.getState())),
    macros: macros.macroStorageService,
    // Its own chunk, loaded at the first JSON file with the worker it starts; where it cannot load,
    // the page reads the file itself.
    readMacroExport: (bytes) =>
      importWorker().then(
        (worker) => worker.readMacroExport(bytes),
        () => readMacroExport(decodeText(bytes)),
      ),
    journal: missions.actionJournalService,
    history: missions.missionHistoryService,
    artifacts: {
      list: () => missions.workspaceArtifactService.listSync(),
      subscribe: missions.workspaceArtifactService.subscribe,
    },
    notify,
    settings: () => settings.getSettings(),
    saveTailorSettings: (change) => void settings.updateSettings({ tailor: change }).catch(() => undefined),
    engineBusy: () => {
      const { status } = workflowEngine.getState();
      return status === "running" || status === "approval_needed";
    },
    onPageActive,
    now: systemClock.now,
    timers: browserTimers,
    yieldToPage: pageYield,
    newId: () => `doc_${systemClock.now().toString(36)}_${Math.random().toString(36).slice(2, 9)}`,
  });
  // A drop no panel takes opens Tailor on its import view, where the panel takes the kept drop.
  tailorImportService.onUnclaimedDrop(() => {
    if (layout.getSnapshot().overlay?.kind !== "tailor") layout.open({ kind: "tailor", intent: "import" });
  });

  const wiring = {
    tailorImport: async () => {
      await missionCandidateService.ensureLoaded();
      tailorImportService.init();
    },
    candidatePromotionWatch: () => missionCandidateService.initPromotionWatch(schedule.scheduledMissionService),
  };
  const candidates = {
    list: missionCandidateService.list,
    subscribe: (listener: () => void) => missionCandidateService.subscribe(() => listener()),
  };
  const tailorTour = composeTailorTour({
    settings,
    llmService: models.llmService,
    desktop,
    macros,
    tailorImportService,
  });
  const { desktopAutomationService, desktopWorldModelService } = desktop;
  const panel: TailorPanelServices = {
    orgModel: orgModelService,
    imports: tailorImportService,
    candidates: missionCandidateService,
    loadAnalysis: loadTailorAnalysis,
    storage: () => (typeof localStorage === "undefined" ? undefined : localStorage),
    isShell: isDesktopShellRuntime,
    timers: browserTimers,
    files: tailorNative,
    desktop: {
      windows: () => desktopAutomationService.getNativeWindowsSnapshot(),
      world: () => desktopWorldModelService.getState(),
      subscribe: (listener) => desktopAutomationService.subscribeToWindows(() => listener()),
      refresh: () => desktopAutomationService.refreshNativeWindows(),
      track: async (windowId) => {
        const tracked = desktopAutomationService.getAllSessionsSync().some((s) => s.target_window_id === windowId);
        if (!tracked) await desktopAutomationService.startSession(windowId);
      },
    },
    tour: tailorTour.panelTour,
    frame: beforeNextPaint,
  };
  /** The Define view's road to the candidates: the banner over the goal box opens them. */
  const candidatesLink = {
    source: candidates,
    open: () => layout.open({ kind: "tailor", intent: "candidates" }),
  };
  return {
    panel,
    tailorNative,
    corpusStore,
    missionCandidateService,
    loadTailorAnalysis,
    tailorImportService,
    loadTailorTourService: tailorTour.loadTailorTourService,
    wiring,
    candidates,
    candidatesLink,
  };
}

export type TailorImportArea = ReturnType<typeof composeTailorImport>;
