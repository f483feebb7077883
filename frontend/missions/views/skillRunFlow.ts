// One run of a skill from the Skills panel: started with a fresh repair handler, and, once both the
// run's completion and the replay's record are in, either the repairs worth keeping or the outcome.

import { errorText } from "../../common/errorText";
import { repairsThatWorked, type SkillRepair } from "../skills/skillRepair";
import type { SkillReplay } from "../skills/skillActions";
import type { SkillRunResult } from "../skills/skillRunService";
import type { Skill } from "../skills/skillTypes";
import type { SkillsPanelServices } from "./missionPanelServices";

export const runningText = (name: string) => `Running “${name}” — watch the mission panel.`;
export const KEPT_TEXT = "Repair kept — wrote a new skill version.";

export function outcomeText(name: string, result: SkillRunResult): string {
  const unrecovered = result.trace.steps.filter((step) => !step.success).length;
  return unrecovered === 0
    ? `Skill “${name}” completed (deterministic).`
    : `Skill “${name}” finished with ${unrecovered} unrecovered step(s).`;
}

export interface SkillRunHandlers {
  show(text: string): void;
  /** Repairs that succeeded in the run, offered to keep as a new version. */
  offerRepairs(skill: Skill, repairs: SkillRepair[]): void;
}

export function startSkillRun(
  services: Pick<SkillsPanelServices, "runSkill">,
  skill: Skill,
  values: Record<string, string>,
  handlers: SkillRunHandlers,
): void {
  // The replay answers its repairs when its start settles, which is after the completion.
  let completed: SkillRunResult | null = null;
  let replay: SkillReplay | null = null;
  const finish = () => {
    if (!completed || !replay) return;
    const worked = repairsThatWorked(replay.repairs, completed.trace);
    if (worked.length > 0) handlers.offerRepairs(completed.skill ?? skill, worked);
    else handlers.show(outcomeText(skill.name, completed));
  };
  handlers.show(runningText(skill.name));
  services
    .runSkill(skill.id, values, (result) => {
      completed = result;
      finish();
    })
    .then(
      (started) => {
        replay = started;
        finish();
      },
      (error: unknown) => handlers.show(errorText(error)),
    );
}
