// The Macros view's services, from the areas built before the frame: the library and recorder, the
// desktop and its world model, the engine and the run records. Replay, queue and schedule join here
// from their own areas; a macro scheduled here opens the Schedule tab's form for its history entry.

import { systemClock } from "../../common/clock";
import { applyHealsToRecording, type MacroHeal } from "../../macros/macroHeal";
import type { MacroReplayService } from "../../macros/macroReplayService";
import { readImportFileHere } from "../../macros/macroImportRead";
import type { MacroReplayPort, MacrosViewServices } from "../../macros/views/macrosViewServices";
import type { FrameLayout } from "../../frame/frameLayout";
import type { ScheduleEntrySeam } from "../../missions/views/scheduleEntrySeam";
import { runReportJson } from "../../missions/records/runReport";
import type { SettingsService } from "../../settings/settingsService";
import { isDesktopShellRuntime, isDesktopShellWindows } from "../../shell/native";
import { saveTextFile } from "../../ui/saveTextFile";
import type { DesktopArea } from "./desktop";
import type { MacrosArea } from "./macros";
import type { composeMissions } from "./missions";
import type { SkillLibraryArea } from "./skills";
import type { ScheduleArea } from "./schedule";

export interface MacrosViewNeeds {
  settings: Pick<SettingsService, "getSettings">;
  desktop: DesktopArea;
  macros: MacrosArea;
  missions: ReturnType<typeof composeMissions>;
  /** The skills the exported run report lists, as every other export of it does. */
  skillLibrary: SkillLibraryArea;
  /** Shows the Skills tab (where a staged run is saved as a skill) and the Schedule tab. */
  layout: Pick<FrameLayout, "goToTab">;
  /** The entry the Schedule tab opens its form for. */
  scheduleEntry: Pick<ScheduleEntrySeam, "set">;
  /** The schedule area, built after the view. */
  schedule: () => ScheduleArea;
  replay: MacroReplayService;
}

/** The replay service as the view reads it: a start that settles with the run's end. */
function replayPort(service: MacroReplayService): MacroReplayPort {
  return {
    startReplay: async (recording, options) => {
      const start = service.startReplay(recording, options);
      if (!start.ok) throw new Error(start.error);
      const result = await start.finished;
      if (!result) return { trace: null, verdicts: [], heal: null, message: null };
      const verdicts = result.verdicts.map((entry) => ({ stepId: entry.stepId, outcome: entry.outcome }));
      const heal = result.heal && { ...result.heal, heals: result.heal.heals.map((h) => ({ ...h })) };
      return { trace: result.trace, verdicts, heal, message: result.message };
    },
    applyHealsToRecording: (recording, heals) =>
      applyHealsToRecording(recording, heals as unknown as MacroHeal[], systemClock.now()),
  };
}

export function composeMacrosView({
  settings,
  desktop,
  macros,
  missions,
  skillLibrary,
  layout,
  scheduleEntry,
  schedule,
  replay,
}: MacrosViewNeeds): MacrosViewServices {
  const automation = desktop.desktopAutomationService;
  const world = desktop.desktopWorldModelService;
  const engine = missions.workflowEngine;
  const { macroOsCapture, macroMedia } = desktop.macros;
  return {
    storage: macros.macroStorageService,
    // Its own chunk, loaded at the first import with the worker it starts; where it cannot load, the
    // page reads the file itself.
    readImport: (file) =>
      import("../../macros/pageMacroImport").then(
        (chunk) => chunk.readMacroImport(file),
        () => readImportFileHere(file),
      ),
    recorder: macros.macroRecorderService,
    media: macroMedia,
    osCapture: {
      available: () => isDesktopShellRuntime() && isDesktopShellWindows(),
      stopMacroOsCapture: () => macroOsCapture.stopMacroOsCapture(),
      subscribeFailures: macros.subscribeCaptureFailures,
    },
    desktop: {
      getAllSessionsSync: () => automation.getAllSessionsSync(),
      subscribe: (listener) => automation.subscribe(() => listener()),
      refreshNativeWindows: () => automation.refreshNativeWindows(),
      getNativeWindowsSnapshot: () => automation.getNativeWindowsSnapshot(),
      probeElementState: (windowId, locator) => automation.probeElementState(windowId, locator),
    },
    world: {
      getAnchorForNativeWindowId: (id) => world.getAnchorForNativeWindowId(id),
      getAnchorForFingerprint: (fingerprint) => world.getAnchorForFingerprint(fingerprint),
      rankResolutionMethods: (locationId) => world.rankResolutionMethods(locationId),
    },
    adaptiveResolution: () => settings.getSettings().worldModel.adaptiveResolution,
    isShell: isDesktopShellRuntime,
    engine: {
      getState: () => engine.getState(),
      subscribe: (listener) => engine.subscribe(listener),
      loadPlan: (plan) => engine.loadPlan(plan),
      loadPlanAndStart: (plan) => engine.loadPlanAndStart(plan),
    },
    now: systemClock.now,
    saveFile: (name, text) => saveTextFile(name, text),
    runReportJson: () =>
      runReportJson(
        {
          verdicts: missions.verdictLogService,
          journal: missions.actionJournalService,
          skills: () => skillLibrary.skillService.list(),
        },
        systemClock.now(),
      ),
    lastRun: missions.lastRunTracker,
    openSkills: () => layout.goToTab("skills"),
    replay: replayPort(replay),
    queue: missions.missionQueueService,
    // Puts the recording's plan into mission history and opens the Schedule tab's form for it.
    scheduleMacro: (recording, request) => {
      const { historyEntry } = schedule().scheduledMissionService.createFromMacro(recording, request);
      scheduleEntry.set(historyEntry);
      layout.goToTab("schedule");
    },
  };
}
