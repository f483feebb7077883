// What the Tailor panel's candidate cards act through: the plan compiler, the mission history and
// queue, the macro library with its dry run, the skill cards of Live Mode, and the model privacy
// rule for local-only candidates.

import { systemClock } from "../../common/clock";
import { dryRunRecording } from "../../macros/macroDryRun";
import { autoMap } from "../../macros/views/macroActions";
import type { MacrosViewServices } from "../../macros/views/macrosViewServices";
import type { CandidateActionPorts } from "../../tailor/views/candidateActions";
import type { SettingsService } from "../../settings/settingsService";
import type { LiveArea } from "./live";
import type { MacrosArea } from "./macros";
import type { MissionsArea } from "./missions";
import type { ModelsArea } from "./models";
import type { TailorArea } from "./tailor";
import { tailorModelPrivacy } from "./tailorPrivacy";

export interface TailorCandidateActionNeeds {
  settings: SettingsService;
  models: ModelsArea;
  macros: MacrosArea;
  missions: MissionsArea;
  live: LiveArea;
  tailor: TailorArea;
  /** The Macros view's desktop, world and shell roads, which the dry run maps windows through. */
  macrosView: MacrosViewServices;
}

export function composeTailorCandidateActions(needs: TailorCandidateActionNeeds): CandidateActionPorts {
  const { settings, models, macros, missions, live, tailor, macrosView } = needs;
  const { orgModelService } = tailor;
  return {
    compiler: missions.missionPlanCompiler,
    history: missions.missionHistoryService,
    queue: missions.missionQueueService,
    recordings: {
      get: (recordingId) => macros.macroStorageService.getSnapshot().find((r) => r.recordingId === recordingId),
    },
    dryRun: (recording) =>
      dryRunRecording(recording, autoMap(macrosView, recording).windowMap, {
        isShell: macrosView.isShell,
        refreshNativeWindows: () => macrosView.desktop.refreshNativeWindows(),
        getNativeWindowsSnapshot: () => macrosView.desktop.getNativeWindowsSnapshot(),
        probeElementState: (windowId, locator) => macrosView.desktop.probeElementState(windowId, locator),
        now: systemClock.now,
      }),
    skillCards: live.skillCardService,
    liveSessionFor: (recordingId) => {
      const session = live.liveModeService.getState().session;
      return session?.finalizedRecordingId === recordingId ? session : null;
    },
    privacy: tailorModelPrivacy({ orgModelService, llmService: models.llmService, settings }),
    timeline: orgModelService,
    now: systemClock.now,
  };
}
