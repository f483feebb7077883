// Filling a skill's parameters into a runnable copy of its plan. Values come from outside (forms,
// watches, the queue, agents), so they are never filled into the program text of a command step.

import { COMMAND_PARAM_KEYS, isCommandStep } from "../../plan/actionVocabulary";
import type { MultiWindowMissionPlan } from "../../plan/planTypes";
import type { Skill } from "./skillTypes";
import { randomIdSuffix } from "./skillTypes";

export type ParameterValues = Readonly<Record<string, unknown>>;

const PLACEHOLDER = /\$\{([A-Za-z0-9_]+)\}/g;
const COMMAND_KEYS: ReadonlySet<string> = new Set(COMMAND_PARAM_KEYS);

export const commandPlaceholderError = (stepId: string, id: string) =>
  `Skill step ${stepId} would build its command from \${${id}}.`;

/** Each parameter's value: the supplied non-empty string (untrimmed), else its default, else "". */
export function parameterValues(skill: Pick<Skill, "parameters">, values: ParameterValues): Map<string, string> {
  return new Map(
    skill.parameters.map((p) => {
      const given = values[p.id];
      return [p.id, typeof given === "string" && given !== "" ? given : (p.defaultValue ?? "")];
    }),
  );
}

export function missingRequiredParameters(skill: Pick<Skill, "parameters">, values: ParameterValues): string[] {
  return skill.parameters
    .filter((p) => {
      const given = values[p.id];
      return (typeof given === "string" ? given.trim() : "") === "" && (p.defaultValue ?? "").trim() === "";
    })
    .map((p) => p.id);
}

/** The first command step whose program text names a parameter, as the refusal text; else null. */
export function commandPlaceholderRefusal(skill: Pick<Skill, "plan" | "parameters">): string | null {
  const ids = new Set(skill.parameters.map((p) => p.id));
  for (const phase of skill.plan.phases)
    for (const step of phase.steps) {
      if (!isCommandStep(step.action, step.params)) continue;
      for (const key of COMMAND_PARAM_KEYS) {
        const text = step.params[key];
        if (typeof text !== "string") continue;
        for (const match of text.matchAll(PLACEHOLDER))
          if (ids.has(match[1])) return commandPlaceholderError(step.id, match[1]);
      }
    }
  return null;
}

export function bindParameters(
  skill: Pick<Skill, "id" | "name" | "plan" | "parameters">,
  values: ParameterValues,
  newPlanId: () => string = () => `plan_${randomIdSuffix()}`,
): MultiWindowMissionPlan {
  const bound = parameterValues(skill, values);
  const fill = (text: string) => text.replace(PLACEHOLDER, (whole, name: string) => bound.get(name) ?? whole);
  const plan = structuredClone(skill.plan);
  plan.id = newPlanId();
  plan.metadata = { ...(plan.metadata ?? {}), skillId: skill.id, skillName: skill.name };
  for (const phase of plan.phases)
    for (const step of phase.steps) {
      const command = isCommandStep(step.action, step.params);
      for (const [key, value] of Object.entries(step.params)) {
        if (typeof value !== "string" || !value.includes("${") || (command && COMMAND_KEYS.has(key))) continue;
        step.params[key] = fill(value);
      }
      // A check that follows a parameter expects the value this run types or opens.
      for (const check of step.verify?.postconditions ?? [])
        if (typeof check.expected === "string" && check.expected.includes("${")) check.expected = fill(check.expected);
    }
  return plan;
}
