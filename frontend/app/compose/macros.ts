// The macros area: the recording library and the recorder, over the desktop area's service, world
// model, input capture and media. The recorder reads the engine's pause, and the engine's area
// reads the library at start-up: that cycle is broken by the `enginePause` getter.

import { systemClock } from "../../common/clock";
import { ListenerSet } from "../../common/listenerSet";
import type { MacroOsCapture } from "../../macros/macroOsCapture";
import { pageStorage } from "../../common/pageStorage";
import { MacroRecorderService } from "../../macros/macroRecorderService";
import { MacroReplayService } from "../../macros/macroReplayService";
import { MacroSelfHealer } from "../../macros/macroSelfHealer";
import { startMacroStatistics } from "../../macros/macroStatistics";
import { MacroStorageService } from "../../macros/macroStorageService";
import type { PauseKind } from "../../plan/run";
import { isDesktopShellRuntime, loadStore } from "../../shell/native";
import type { DesktopArea } from "./desktop";
import type { WorkflowEngineApi } from "../../missions/engine/engineApi";
import type { VerdictLogService } from "../../missions/records/verdictLogService";
import type { ModelsArea } from "./models";

export interface MacrosNeeds {
  desktop: DesktopArea;
  /** The engine's current pause, read at each recorded input. */
  enginePause: () => PauseKind | undefined;
}

export function composeMacros({ desktop, enginePause }: MacrosNeeds) {
  const { macroOsCapture, macroMedia, setMacroOsEventReceiver } = desktop.macros;

  const macroStorageService = new MacroStorageService({
    storage: pageStorage,
    isShell: isDesktopShellRuntime,
    openStore: (path, options) => loadStore(path, options),
    media: macroMedia,
    clock: systemClock,
  });

  // The recorder starts the capture itself and carries on without it; the Macros view says so.
  const captureFailures = new ListenerSet();
  const watchedCapture: MacroOsCapture = {
    startMacroOsCapture: (ids) =>
      macroOsCapture.startMacroOsCapture(ids).catch((error: unknown) => {
        captureFailures.notify();
        throw error;
      }),
    stopMacroOsCapture: () => macroOsCapture.stopMacroOsCapture(),
  };

  const macroRecorderService = new MacroRecorderService({
    desktop: desktop.desktopAutomationService,
    world: desktop.desktopWorldModelService,
    media: macroMedia,
    osCapture: watchedCapture,
    clock: systemClock,
    enginePause,
  });
  desktop.desktopAutomationService.setMacroRecorderSink(macroRecorderService);
  setMacroOsEventReceiver((event) => macroRecorderService.recordOsEvent(event));

  return { macroStorageService, macroRecorderService, subscribeCaptureFailures: captureFailures.subscribe };
}

export type MacrosArea = ReturnType<typeof composeMacros>;

export interface MacroReplayNeeds {
  macros: MacrosArea;
  desktop: DesktopArea;
  models: ModelsArea;
  missions: { workflowEngine: WorkflowEngineApi; verdictLogService: VerdictLogService };
}

/**
 * Replay, self-healing and the replay statistics, over the engine built after the macros area. The
 * statistics listen to every run from composition load on; they live as long as the page.
 */
export function composeMacroReplay({ macros, desktop, models, missions }: MacroReplayNeeds) {
  const { workflowEngine, verdictLogService } = missions;
  const macroSelfHealer = new MacroSelfHealer({
    engine: workflowEngine,
    llm: models.llmService,
    usage: models.llmUsage,
    windowFrame: (windowId) => desktop.desktopAutomationService.captureWindowFrameBase64Png(windowId),
  });
  const macroReplayService = new MacroReplayService({
    engine: workflowEngine,
    healer: macroSelfHealer,
    world: desktop.desktopWorldModelService,
    verdicts: verdictLogService,
  });
  startMacroStatistics({ engine: workflowEngine, storage: macros.macroStorageService, now: systemClock.now });
  return { macroSelfHealer, macroReplayService };
}

export type MacroReplayArea = ReturnType<typeof composeMacroReplay>;
