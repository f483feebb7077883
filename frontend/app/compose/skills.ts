// The skills area in two steps: the library before the missions area (the run report and the
// store hydration read it), and the replays after it, over the engine, the model service's usage
// scopes and the same repair context as the engine's built-in repair.

import { systemClock } from "../../common/clock";
import { pageStorage } from "../../common/pageStorage";
import type { WorkflowEngineApi } from "../../missions/engine/engineApi";
import { createSkillActions } from "../../missions/skills/skillActions";
import { SkillRunService } from "../../missions/skills/skillRunService";
import { SkillService } from "../../missions/skills/skillService";
import type { SkillWorldModel } from "../../missions/skills/skillWorld";
import { parseLlmJson } from "../../models/parseLlmJson";
import { isDesktopShellRuntime, loadStore } from "../../shell/native";
import type { DesktopArea } from "./desktop";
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
  engine: WorkflowEngineApi;
  models: ModelsArea;
  desktop: DesktopArea;
}

export function composeSkillRuns({ library, engine, models, desktop }: SkillRunsNeeds) {
  const { skillService } = library;
  const { desktopWorldModelService: world, desktopAutomationService } = desktop;
  const skillRunService = new SkillRunService({ engine, skills: skillService, usage: models.llmUsage });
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
  return { skillRunService, skillWorld, skillActions };
}
