// The mission queue and its routines: plans, macro replays and skill runs one after another, over
// the engine, the macro library and the skill replays; with the skills as the library lists them.

import { browserTimers, systemClock } from "../../common/clock";
import { pageStorage } from "../../common/pageStorage";
import type { NotifyInput } from "../../log/notificationCenterService";
import { macroRecordingToMissionPlan } from "../../macros/macroPlan";
import { AgentRunRegistry } from "../../missions/agentRuns";
import type { WorkflowEngine } from "../../missions/engine/workflowEngine";
import { MissionQueueService } from "../../missions/queue/missionQueueService";
import { RoutineService } from "../../missions/queue/routineService";
import type { SkillActions } from "../../missions/skills/skillActions";
import { secretParameterIds } from "../../missions/skills/skillBinding";
import type { SkillLibrary, SkillRuns } from "../../missions/views/missionLibraryServices";
import type { MacrosArea } from "./macros";
import type { SkillLibraryArea } from "./skills";

export interface MissionQueueNeeds {
  workflowEngine: WorkflowEngine;
  macros: MacrosArea;
  skills: SkillLibraryArea;
  /** The skill replays, built after the missions area because they drive its engine. */
  skillActions: () => SkillActions;
  /** The notification feed, where the queue reports how it finished. */
  notify: (notification: NotifyInput) => void;
}

export function composeMissionQueue({ workflowEngine, macros, skills, skillActions, notify }: MissionQueueNeeds) {
  // The palette and the queue see the skills as the library lists them; runs go through the replays.
  const librarySkills: SkillLibrary = {
    list: () =>
      skills.skillService.list().map((skill) => ({
        id: skill.id,
        name: skill.name,
        goal: skill.plan.goal,
        parameters: skill.parameters.map(({ id, label, defaultValue }) => ({ id, label, defaultValue })),
      })),
    subscribe: (listener) => skills.skillService.subscribe(() => listener()),
  };
  const skillRuns: SkillRuns = {
    missingRequiredParameters: (skill, values) => skillActions().missingRequiredParameters(skill.id, values),
    runSkill: async (skill, values) => (await skillActions().runSkill(skill.id, values)).planId,
  };
  // Runs started by outside agents: the queue marks those it starts, the agent bridge the rest.
  const agentRuns = new AgentRunRegistry();
  agentRuns.follow(workflowEngine);
  const missionQueueService = new MissionQueueService({
    storage: pageStorage,
    timers: browserTimers,
    now: systemClock.now,
    random: Math.random,
    runtime: {
      engineBusy: () => ["running", "paused", "approval_needed"].includes(workflowEngine.getState().status),
      subscribeRunComplete: (listener) => workflowEngine.subscribeRunComplete(listener),
      startPlan: (plan) => workflowEngine.loadPlanAndStart(plan),
      macros: { loadAll: () => macros.macroStorageService.loadAll(), toPlan: macroRecordingToMissionPlan },
      startSkill: async (skillId, values, beforeStart) => {
        const skill = librarySkills.list().find((candidate) => candidate.id === skillId);
        return skill ? (await skillActions().runSkill(skill.id, values, undefined, beforeStart)).planId : undefined;
      },
      markAgentRun: (planId, agentName) => agentRuns.mark(planId, agentName),
      secretParameterIds: (skillId) => {
        const skill = skills.skillService.get(skillId);
        return skill ? secretParameterIds(skill) : new Set();
      },
      notify,
    },
  });
  const routineService = new RoutineService({
    storage: pageStorage,
    now: systemClock.now,
    random: Math.random,
    queue: missionQueueService,
  });
  return { librarySkills, skillRuns, missionQueueService, routineService, agentRuns };
}
