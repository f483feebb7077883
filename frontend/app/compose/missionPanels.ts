// The Skills, Schedule and History panels' services: the skill library with its distillation,
// replays and the run report, the scheduler with the watch state and window readiness, and the
// desktop the "Fix windows" dialog tracks windows on.

import { browserTimers, systemClock } from "../../common/clock";
import { runReportJson } from "../../missions/records/runReport";
import { evaluateDistillGate } from "../../missions/skills/distillGate";
import { missingRequiredParameters } from "../../missions/skills/skillBinding";
import type { MissionPanelServices } from "../../missions/views/missionPanelServices";
import { saveTextFile } from "../../ui/saveTextFile";
import type { DesktopArea } from "./desktop";
import type { MissionsArea } from "./missions";
import { localTimezone, type ScheduleArea } from "./schedule";
import type { SkillLibraryArea, composeSkillRuns } from "./skills";

export interface MissionPanelsNeeds {
  desktop: DesktopArea;
  missions: MissionsArea;
  skillLibrary: SkillLibraryArea;
  skills: ReturnType<typeof composeSkillRuns>;
  schedule: ScheduleArea;
}

export function composeMissionPanels({
  desktop,
  missions,
  skillLibrary,
  skills,
  schedule,
}: MissionPanelsNeeds): MissionPanelServices {
  const { skillService } = skillLibrary;
  const { verdictLogService, actionJournalService } = missions;
  return {
    skills: {
      skills: skillService,
      lastRun: missions.lastRunTracker,
      verdictRollup: (runId) => verdictLogService.stepRollup(runId),
      distill: (plan, trace, options) => skills.distillRun(plan, trace, options),
      evaluateGate: evaluateDistillGate,
      runSkill: (skillId, values, onComplete) => skills.skillActions.runSkill(skillId, values, onComplete),
      missingRequiredParameters,
      enqueueSkill: (skillId, label, values) => missions.missionQueueService.enqueueSkill(skillId, label, values),
      runReportJson: () =>
        runReportJson(
          { verdicts: verdictLogService, journal: actionJournalService, skills: () => skillService.list() },
          systemClock.now(),
        ),
    },
    schedule: {
      scheduler: schedule.scheduledMissionService,
      watchState: schedule.watchStateStore,
      buildReadinessManifest: (plan) => missions.windowReadinessService.buildReadinessManifest(plan),
      worldLoaded: () => desktop.desktopWorldModelService.ensureLoaded(),
      desktop: desktop.desktopAutomationService,
      timezone: localTimezone,
    },
    saveFile: (name, text) => saveTextFile(name, text),
    now: systemClock.now,
    timers: browserTimers,
  };
}
