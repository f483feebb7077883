// The Insights tab's services: the figures' owners and the actions its tabs take, from the areas.

import { systemClock } from "../../common/clock";
import type { InsightsServices } from "../../frame/insights/insightsServices";
import type { NotificationCenterService } from "../../log/notificationCenterService";
import { verificationReadiness } from "../../missions/engine/verification/readiness";
import { runReportJson } from "../../missions/records/runReport";
import { copyToClipboard } from "../../ui/clipboard";
import { saveTextFile } from "../../ui/saveTextFile";
import type { DesktopArea } from "./desktop";
import type { MacrosArea } from "./macros";
import type { composeMissions } from "./missions";
import type { composeModels } from "./models";
import type { composeSchedule } from "./schedule";
import type { composeSkillLibrary } from "./skills";

export interface InsightsAreas {
  notifications: NotificationCenterService;
  models: ReturnType<typeof composeModels>;
  desktop: DesktopArea;
  macros: MacrosArea;
  missions: ReturnType<typeof composeMissions>;
  skills: ReturnType<typeof composeSkillLibrary>;
  schedule: ReturnType<typeof composeSchedule>;
}

export function composeInsights(areas: InsightsAreas): InsightsServices {
  const { notifications, models, desktop, macros, missions, skills, schedule } = areas;
  const { skillService } = skills;
  const { scheduledMissionService } = schedule;
  return {
    now: systemClock.now,
    verdicts: missions.verdictLogService,
    journal: missions.actionJournalService,
    usage: { summary: () => models.llmUsage.getLlmUsageSummary(), subscribe: models.llmUsage.subscribeLlmUsage },
    skills: skillService,
    recordings: macros.macroStorageService,
    history: missions.missionHistoryService,
    schedules: {
      list: () => scheduledMissionService.list(),
      subscribe: scheduledMissionService.subscribe,
      runNow: (id) => scheduledMissionService.runNow(id),
      createFromRoutine: (routine, time) =>
        scheduledMissionService.createFromRoutine(routine, {
          recurrence: { kind: "daily", time_of_day: time, start_at: systemClock.now() },
        }),
    },
    readiness: verificationReadiness,
    runReportJson: (now) =>
      runReportJson(
        {
          verdicts: missions.verdictLogService,
          journal: missions.actionJournalService,
          skills: () => skillService.list(),
        },
        now,
      ),
    saveTextFile: (name, text) => saveTextFile(name, text),
    queue: missions.missionQueueService,
    routines: missions.routineService,
    vault: missions.dataVaultService,
    watches: schedule.vaultWatchService,
    notifications,
    memory: desktop.proceduralMemoryService,
    artifacts: missions.workspaceArtifactService,
    copyText: (text) => void copyToClipboard(text),
  };
}
