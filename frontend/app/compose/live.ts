// The Live Mode area, a chunk built on its first use: the live service over the real desktop,
// recorder, post-state capture, world model, verdict log, model service, macro library and the
// session store built at start, the polish step, the skill cards, and the panel's record of services.

import { browserTimers, systemClock } from "../../common/clock";
import type { LivePanelServices } from "../../missions/views/live/livePanelServices";
import { MacroPolishService } from "../../macros/macroPolishService";
import { macroRecordingToMissionPlan } from "../../macros/macroPlan";
import { LiveModeService } from "../../missions/live/liveModeService";
import { refineLiveCommand } from "../../missions/live/refineLiveCommand";
import { SkillCardService } from "../../missions/live/skillCardService";
import { distillSkill, skillFromDraft } from "../../missions/skills/skillDistiller";
import { parseLlmJson } from "../../models/parseLlmJson";
import type { VerdictLogService } from "../../missions/records/verdictLogService";
import type { DesktopArea } from "./desktop";
import type { LiveSessionsArea } from "./liveSessions";
import type { MacrosArea } from "./macros";
import type { ModelsArea } from "./models";
import type { SkillLibraryArea } from "./skills";
import type { DistillDeps } from "../../missions/skills/skillDistiller";

export interface LiveNeeds {
  desktop: DesktopArea;
  macros: MacrosArea;
  models: ModelsArea;
  missions: { verdictLogService: VerdictLogService };
  skills: SkillLibraryArea;
  /** The skill runs' distillation, with what it reads of the world model. */
  skillRuns: { distillDeps: DistillDeps };
  sessions: LiveSessionsArea;
}

export function composeLive({ desktop, macros, models, missions, skills, skillRuns, sessions }: LiveNeeds) {
  const { distillDeps } = skillRuns;
  const { desktopAutomationService, postStateCaptureService, desktopWorldModelService } = desktop;
  const { macroStorageService, macroRecorderService } = macros;
  const model = models.llmService;
  const macroPolishService = new MacroPolishService({ now: systemClock.now });
  const { liveSessionStore } = sessions;
  const liveModeService = new LiveModeService({
    desktop: desktopAutomationService,
    recorder: macroRecorderService,
    postState: postStateCaptureService,
    world: desktopWorldModelService,
    verdictLog: missions.verdictLogService,
    model,
    macros: macroStorageService,
    polish: macroPolishService,
    store: liveSessionStore,
    clock: systemClock,
    timers: browserTimers,
    monotonicNow: () => performance.now(),
  });
  const skillCardService = new SkillCardService({
    model,
    parse: parseLlmJson,
    toPlan: macroRecordingToMissionPlan,
    distill: (plan, trace, options) => distillSkill(plan, trace, options, distillDeps),
    skillFromDraft: (draft) => skillFromDraft(draft, systemClock.now),
    skills: skills.skillService,
    recordings: macroStorageService,
    now: systemClock.now,
  });
  const livePanelServices: LivePanelServices = {
    live: liveModeService,
    store: liveSessionStore,
    cards: skillCardService,
    refine: (text, options) => refineLiveCommand(text, options, { model }),
    desktop: desktopAutomationService,
  };
  return { macroPolishService, liveSessionStore, liveModeService, skillCardService, livePanelServices };
}

export type LiveArea = ReturnType<typeof composeLive>;
