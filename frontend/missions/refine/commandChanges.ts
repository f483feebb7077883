// Steps a rewrite adds or changes that run a program on the host. Saving a rewrite is an ordinary
// plan change, so the preview names each of them with its command text before the user accepts.

import { COMMAND_PARAM_KEYS, isCommandStep } from "../../plan/actionVocabulary";
import { isPlainObject, isText, type MissionStep } from "../../plan/planTypes";
import type { PlanDiff } from "./planDiff";

export const RUNS_A_COMMAND = "runs a command";

export interface CommandChange {
  stepId: string;
  phaseLabel: string;
  action: string;
  kind: "added" | "modified";
  command: string;
}

/** The program text of a command step, or "" when it names none. */
export function commandTextOf(step: MissionStep): string {
  const params = isPlainObject(step.params) ? step.params : {};
  const text = COMMAND_PARAM_KEYS.map((key) => params[key]).find(isText);
  return typeof text === "string" ? text : "";
}

export function commandChanges(diff: PlanDiff): CommandChange[] {
  const changes: CommandChange[] = [];
  for (const entry of diff.entries) {
    if (entry.type !== "step" || entry.kind === "removed" || entry.stepId === undefined) continue;
    const step = entry.after as MissionStep;
    if (!isCommandStep(step.action, step.params)) continue;
    changes.push({
      stepId: entry.stepId,
      phaseLabel: entry.phaseLabel,
      action: step.action,
      kind: entry.kind,
      command: commandTextOf(step),
    });
  }
  return changes;
}
