// The notification wiring of finished runs, schedules, nudges, readiness and the token budget,
// and the daily digest: both start-up slots, built from the areas' real services.

import { systemClock } from "../../common/clock";
import { pageStorage } from "../../common/pageStorage";
import type { WiringHooks } from "../../frame/startupWiring";
import { runDailyDigest } from "../../log/dailyDigest";
import type { NotificationCenterService } from "../../log/notificationCenterService";
import { verificationReadiness } from "../../missions/engine/verification/readiness";
import { wireRunNotifications } from "../../missions/records/runNotifications";
import { buildFailureBrief } from "../../missions/refine/failureBrief";
import { matchSkillsToGoal } from "../../missions/skills/skillMatch";
import type { SettingsService } from "../../settings/settingsService";
import type { composeMissions } from "./missions";
import type { composeModels } from "./models";
import type { composeSchedule } from "./schedule";
import type { composeSkillLibrary } from "./skills";

export interface RunNotificationAreas {
  settings: SettingsService;
  notifications: NotificationCenterService;
  models: ReturnType<typeof composeModels>;
  missions: ReturnType<typeof composeMissions>;
  skills: ReturnType<typeof composeSkillLibrary>;
  schedule: ReturnType<typeof composeSchedule>;
}

export function composeRunNotifications(areas: RunNotificationAreas): { wiring: WiringHooks } {
  const { settings, notifications, models, missions, skills, schedule } = areas;
  const verdicts = missions.verdictLogService;
  const wiring: WiringHooks = {
    runNotifications: () =>
      wireRunNotifications({
        notify: (input) => notifications.notify(input),
        setOsEscalation: (on) => notifications.setOsEscalation(on),
        settings: { get: () => settings.getSettings(), subscribe: (listener) => settings.subscribe(() => listener()) },
        engine: missions.workflowEngine,
        verdicts,
        failureBrief: (runId) =>
          buildFailureBrief(runId, verdicts.list(), missions.actionJournalService.getByRunId(runId) ?? null),
        readiness: verificationReadiness,
        loadDistillNudges: missions.loadDistillNudges,
        skills: () => skills.skillService.list(),
        matchSkillsToGoal,
        schedules: schedule.scheduledMissionService,
        usage: {
          subscribe: models.llmUsage.subscribeLlmUsage,
          summary: () => models.llmUsage.getLlmUsageSummary(),
        },
        storage: pageStorage() ?? null,
        now: systemClock.now,
      }),
    dailyDigest: () => void runDailyDigest(notifications, systemClock.now()),
  };
  return { wiring };
}
