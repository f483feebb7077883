// What the frame (the goal box's suggestion, the palette) asks of the skills by id: the library
// in short, goal matches, missing parameters, and a replay with the skill repair handler.

import type { ParameterValues } from "./skillBinding";
import { type SkillMatch, matchSkillsToGoal } from "./skillMatch";
import { type SkillRepair, type SkillRepairDeps, createSkillRepairHandler } from "./skillRepair";
import type { SkillRunResult, SkillRunService } from "./skillRunService";
import type { SkillService } from "./skillService";

export interface SkillSummary {
  id: string;
  name: string;
  goal: string;
}

export interface SkillReplay {
  /** Repairs proposed during the run, appended as they happen (offered to keep once it completes). */
  repairs: SkillRepair[];
  planId: string;
}

export interface SkillActions {
  list(): SkillSummary[];
  match(goal: string): SkillMatch[];
  missingRequiredParameters(skillId: string, values?: ParameterValues): string[];
  /** Starts the replay; rejects for an unknown skill, a busy engine or a command placeholder. */
  runSkill(
    skillId: string,
    values?: ParameterValues,
    onComplete?: (result: SkillRunResult) => void,
    beforeStart?: (planId: string) => void,
  ): Promise<SkillReplay>;
}

export const unknownSkillError = (skillId: string) => `No saved skill ${skillId}.`;

export function createSkillActions(deps: {
  skills: Pick<SkillService, "list" | "get">;
  runs: Pick<SkillRunService, "runSkill" | "missingRequiredParameters">;
  repair: SkillRepairDeps;
}): SkillActions {
  const skillOf = (skillId: string) => {
    const skill = deps.skills.get(skillId);
    if (!skill) throw new Error(unknownSkillError(skillId));
    return skill;
  };
  return {
    list: () => deps.skills.list().map((s) => ({ id: s.id, name: s.name, goal: s.plan.goal })),
    match: (goal) => matchSkillsToGoal(goal, deps.skills.list()),
    missingRequiredParameters: (skillId, values = {}) => deps.runs.missingRequiredParameters(skillOf(skillId), values),
    runSkill: async (skillId, values = {}, onComplete, beforeStart) => {
      const skill = skillOf(skillId);
      const repairs: SkillRepair[] = [];
      const repairHandler = createSkillRepairHandler(skill, repairs, deps.repair);
      const planId = await deps.runs.runSkill(skill, values, {
        repairHandler,
        callbacks: { onComplete },
        ...(beforeStart ? { beforeStart } : {}),
      });
      return { repairs, planId };
    },
  };
}
