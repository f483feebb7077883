// Tailor's product tour over the real services: the desktop's native windows, the macro recorder
// and library, the vision model, the Tailor settings and the import service. The tour service is a
// chunk of its own, loaded when the Tailor panel first asks for it.

import { browserTimers, systemClock } from "../../common/clock";
import type { MacroRecorderService } from "../../macros/macroRecorderService";
import type { MacroStorageService } from "../../macros/macroStorageService";
import type { LLMService } from "../../models/llmService";
import { classifyModelId } from "../../models/modelClass";
import type { SettingsService } from "../../settings/settingsService";
import { invoke, isDesktopShellRuntime, isDesktopShellWindows } from "../../shell/native";
import type { TailorImportService } from "../../tailor/import/tailorImportService";
import { tailorSettingsOf } from "../../tailor/orgModel/tailorSettings";
import type { PanelTour } from "../../tailor/views/tailorPanelServices";
import type { TailorTourService } from "../../tailor/tour/tailorTourService";
import type { TourDependencies } from "../../tailor/tour/tourTypes";
import { tourWindows } from "../../tailor/tour/tourWindows";
import { type RecognitionFactory, recognitionFactory } from "../../ui/dictation";
import { pageTourShare, pageTourSpeech } from "../pageTourMedia";
import type { DesktopArea } from "./desktop";

export interface TailorTourNeeds {
  settings: SettingsService;
  llmService: LLMService;
  desktop: Pick<DesktopArea, "desktopAutomationService">;
  macros: { macroRecorderService: MacroRecorderService; macroStorageService: MacroStorageService };
  tailorImportService: Pick<TailorImportService, "importTourDocument">;
  /** The page's speech recognition; the page's own by default. */
  recognition?: RecognitionFactory;
}

export function tailorTourDependencies(needs: TailorTourNeeds): TourDependencies {
  const { settings, llmService, desktop, macros, tailorImportService } = needs;
  const automation = desktop.desktopAutomationService;
  const isWindowsShell = () => isDesktopShellRuntime() && isDesktopShellWindows();
  const windows = tourWindows({
    isWindowsShell,
    invoke: (cmd, args) => invoke(cmd, args),
    nativeWindows: () => automation.getNativeWindowsSnapshot(),
    refreshNativeWindows: () => automation.refreshNativeWindows(),
  });
  const recognition = needs.recognition ?? recognitionFactory(globalThis);
  return {
    now: systemClock.now,
    timers: browserTimers,
    speech: pageTourSpeech(recognition),
    foreground: windows.foreground,
    captureWindow: windows.captureWindow,
    shareScreen: pageTourShare,
    recorder: macros.macroRecorderService,
    saveRecording: (recording) => macros.macroStorageService.saveRecording(recording),
    dropRecording: (recordingId) => macros.macroStorageService.discardUnsavedMedia(recordingId),
    describeScreen: (prompt, imageBase64) => llmService.generateContent(prompt, "vision", { imageBase64 }),
    visionModelIsLocal: () => classifyModelId(llmService.resolveModelForTask("vision")).isLocal,
    cloudAllowed: () => tailorSettingsOf(settings.getSettings()).cloudAllowed,
    importTourDocument: (tour) => tailorImportService.importTourDocument(tour),
  };
}

/** One tour service per page, made on first use. */
export function composeTailorTour(needs: TailorTourNeeds) {
  let loading: Promise<TailorTourService> | null = null;
  const loadTailorTourService = (): Promise<TailorTourService> => {
    loading ??= import("../../tailor/tour/tailorTourService")
      .then(({ TailorTourService }) => new TailorTourService(tailorTourDependencies(needs)))
      .catch((error: unknown) => {
        loading = null;
        throw error;
      });
    return loading;
  };
  const isWindowsShell = () => isDesktopShellRuntime() && isDesktopShellWindows();
  const { settings } = needs;
  const automation = needs.desktop.desktopAutomationService;
  const panelTour: PanelTour = {
    load: loadTailorTourService,
    recordsWindows: isWindowsShell,
    trackedWindows: () =>
      automation.getHostSessionsSync().map((session) => ({
        id: session.target_window_id,
        title: session.target_title,
        process_name: session.target_process,
      })),
    subscribeTracked: (listener) => automation.subscribe(() => listener()),
    describeScreens: () => tailorSettingsOf(settings.getSettings()).describeTourScreens,
    setDescribeScreens: (on) =>
      void settings.updateSettings({ tailor: { describeTourScreens: on } }).catch(() => undefined),
    now: systemClock.now,
  };
  return { loadTailorTourService, panelTour };
}

export type TailorTourArea = ReturnType<typeof composeTailorTour>;
