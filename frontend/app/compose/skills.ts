// The skills area in two steps: the library before the missions area (the run report and the
// store hydration read it), and the replays after it, over the engine, the model service's usage
// scopes and the same repair context as the engine's built-in repair.

import type { VerdictLogService } from "../../missions/records/verdictLogService";
import { systemClock } from "../../common/clock";
import { pageStorage } from "../../common/pageStorage";
import { macroRecordingToMissionPlan } from "../../macros/macroPlan";
import type { WorkflowEngineApi } from "../../missions/engine/engineApi";
import { createSkillActions } from "../../missions/skills/skillActions";
import { type DistillDeps, type DistillOptions, distillSkill } from "../../missions/skills/skillDistiller";
import { distillRecording } from "../../missions/skills/skillFromRecording";
import { SkillRunService } from "../../missions/skills/skillRunService";
import { SkillService } from "../../missions/skills/skillService";
import type { MissionQueueService } from "../../missions/queue/missionQueueService";
import type { SkillSuggestionSource } from "../../missions/views/define/skillSuggestion";
import type { SkillWorldModel } from "../../missions/skills/skillWorld";
import { parseLlmJson } from "../../models/parseLlmJson";
import { isDesktopShellRuntime, loadStore } from "../../shell/native";
import type { MultiWindowMissionPlan } from "../../plan/planTypes";
import type { RunTrace } from "../../plan/run";
import type { DesktopArea } from "./desktop";
import type { MacrosArea } from "./macros";
import type { ModelsArea } from "./models";

export function composeSkillLibrary({ desktop }: { desktop: DesktopArea }) {
  const skillService = new SkillService({
    storage: pageStorage,
    isShell: isDesktopShellRuntime,
    openStore: (path, options) => loadStore(path, options),
    clock: systemClock,
    memory: desktop.proceduralMemoryService,
  });
  return { skillService };
}

export type SkillLibraryArea = ReturnType<typeof composeSkillLibrary>;

export interface SkillRunsNeeds {
  library: SkillLibraryArea;
  /** The engine the replays drive and the queue a suggested skill joins. */
  missions: {
    workflowEngine: WorkflowEngineApi;
    missionQueueService: Pick<MissionQueueService, "enqueueSkill">;
    verdictLogService: Pick<VerdictLogService, "withhold">;
  };
  models: ModelsArea;
  desktop: DesktopArea;
  macros: MacrosArea;
}

export function composeSkillRuns({ library, missions, models, desktop, macros }: SkillRunsNeeds) {
  const { workflowEngine: engine, missionQueueService: queue, verdictLogService: verdicts } = missions;
  const { skillService } = library;
  const { desktopWorldModelService: world, desktopAutomationService } = desktop;
  const skillRunService = new SkillRunService({ engine, skills: skillService, usage: models.llmUsage, verdicts });
  /** What distillation reads of the world model (the Skills panel distils with it). */
  const skillWorld: SkillWorldModel = {
    findLocationByLastNativeWindowId: (id) => world.findLocationByLastNativeWindowId(id),
    getAnchorForNativeWindowId: (id) => world.getAnchorForNativeWindowId(id),
    getEntitiesForLocation: (id) => world.getEntitiesForLocation(id),
    getReadinessWaitMs: (id) => world.getReadinessWaitMs(id),
    locationElements: (id) => world.getState().locations.find((l) => l.id === id)?.uiElements ?? [],
  };
  const skillActions = createSkillActions({
    skills: skillService,
    runs: skillRunService,
    repair: {
      generate: (prompt, task, options) => models.llmService.generateContent(prompt, task, options),
      parse: parseLlmJson,
      worldMatrix: (maxChars) => world.buildWorldMatrixPrompt(world.getState(), maxChars),
      liveNativeWindows: async () => {
        await desktopAutomationService.refreshNativeWindows();
        return desktopAutomationService.getNativeWindowsSnapshot();
      },
    },
  });
  const distillDeps: DistillDeps = { model: models.llmService, usage: models.llmUsage, world: skillWorld };
  /** A finished run distilled into a draft, with the parameter pass unless the options say not. */
  const distillRun = (plan: MultiWindowMissionPlan, trace: RunTrace, options?: DistillOptions) =>
    distillSkill(plan, trace, options, distillDeps);
  const recordings = {
    loadAll: () => macros.macroStorageService.loadAll(),
    toPlan: macroRecordingToMissionPlan,
  };
  /** A saved macro recording distilled into a draft. */
  const distillSavedRecording = (recordingId: string, options?: DistillOptions & { goal?: string }) =>
    distillRecording(recordingId, recordings, options, distillDeps);
  /** The saved skills the Define view offers under the goal box; a queued one joins by its name. */
  const skillSuggestions: SkillSuggestionSource = {
    ...skillActions,
    queueSkill: (id) => {
      const skill = skillActions.list().find((entry) => entry.id === id);
      queue.enqueueSkill(id, skill?.name);
    },
  };
  return {
    skillRunService,
    skillWorld,
    skillActions,
    skillSuggestions,
    distillDeps,
    distillRun,
    distillSavedRecording,
  };
}
export type SkillRunsArea = ReturnType<typeof composeSkillRuns>;
