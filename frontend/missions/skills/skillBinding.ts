// Filling a skill's parameters into a runnable copy of its plan. Values come from outside (forms,
// watches, the queue, agents), so they are never filled into the program text of a command step.

import { COMMAND_PARAM_KEYS, isCommandStep } from "../../plan/actionVocabulary";
import type { MultiWindowMissionPlan } from "../../plan/planTypes";
import { isText } from "../../plan/planTypes";
import { checkHoldsText, mapCheckTexts, mapProbeTexts, probeHoldsText } from "./parameterChecks";
import { isSecretTypeStep } from "./postStateChecks";
import { anySecret } from "./secretText";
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

/** Ids of the parameters that a masked or credential-filled typing takes: their values are secrets. */
export function secretParameterIds(skill: Pick<Skill, "plan" | "parameters">): Set<string> {
  const steps = new Map(skill.plan.phases.flatMap((phase) => phase.steps.map((step) => [step.id, step] as const)));
  return new Set(
    skill.parameters
      .filter((p) => {
        const step = steps.get(p.source?.stepId);
        return step !== undefined && isSecretTypeStep(step) && p.source.paramPath === "text";
      })
      .map((p) => p.id),
  );
}

export interface BoundSkillRun {
  plan: MultiWindowMissionPlan;
  /** The texts of the plan's masked typings, by secret reference, for the engine alone. */
  secrets: Record<string, string>;
  /** The secret values of this run (for the records that must not hold them). */
  secretValues: string[];
}

/**
 * The runnable copy of the skill's plan. A secret parameter's value goes into no part of it: its
 * typing stays masked with an empty text and the value is answered by reference for the engine,
 * and a check or probe that would hold it, or its placeholder, is left out.
 */
export function bindSkillRun(
  skill: Pick<Skill, "id" | "name" | "plan" | "parameters">,
  values: ParameterValues,
  newPlanId: () => string = () => `plan_${randomIdSuffix()}`,
): BoundSkillRun {
  const bound = parameterValues(skill, values);
  const secretIds = secretParameterIds(skill);
  const secretValues = [...secretIds].map((id) => bound.get(id) ?? "").filter((value) => value !== "");
  const fillAll = (text: string) => text.replace(PLACEHOLDER, (whole, name: string) => bound.get(name) ?? whole);
  const fill = (text: string) =>
    text.replace(PLACEHOLDER, (whole, name: string) => (secretIds.has(name) ? whole : (bound.get(name) ?? whole)));
  const holdsValue = anySecret(secretValues);
  const holdsSecret = (text: string) =>
    [...text.matchAll(PLACEHOLDER)].some((match) => secretIds.has(match[1])) || (holdsValue?.(text) ?? false);
  const namesSecret = (text: unknown) =>
    typeof text === "string" && [...text.matchAll(PLACEHOLDER)].some((match) => secretIds.has(match[1]));
  const plan = structuredClone(skill.plan);
  const secrets: Record<string, string> = {};
  plan.id = newPlanId();
  plan.metadata = { ...(plan.metadata ?? {}), skillId: skill.id, skillName: skill.name };
  for (const phase of plan.phases)
    for (const step of phase.steps) {
      if (isSecretTypeStep(step) && namesSecret(step.params.text)) {
        const ref = isText(step.params.secretRef) ? step.params.secretRef : `skill_${step.id}`;
        secrets[ref] = fillAll(step.params.text as string);
        step.params = { ...step.params, text: "", masked: true, secretRef: ref };
      }
      const command = isCommandStep(step.action, step.params);
      for (const [key, value] of Object.entries(step.params)) {
        if (typeof value !== "string" || !value.includes("${") || (command && COMMAND_KEYS.has(key))) continue;
        step.params[key] = fill(value);
      }
      // A check that follows a parameter expects the value this run types or opens.
      if (step.verify && Array.isArray(step.verify.postconditions)) {
        step.verify.postconditions = step.verify.postconditions
          .filter((check) => !checkHoldsText(check, holdsSecret))
          .map((check) => mapCheckTexts(check, fill));
        if (step.verify.postconditions.length === 0) delete step.verify;
      }
      const capture = step.outputCapture;
      if (capture?.derived && capture.elementProbe) {
        if (probeHoldsText(capture.elementProbe, holdsSecret)) delete step.outputCapture;
        else step.outputCapture = { ...capture, elementProbe: mapProbeTexts(capture.elementProbe, fill) };
      }
    }
  return { plan, secrets, secretValues };
}

export function bindParameters(
  skill: Pick<Skill, "id" | "name" | "plan" | "parameters">,
  values: ParameterValues,
  newPlanId?: () => string,
): MultiWindowMissionPlan {
  return bindSkillRun(skill, values, newPlanId).plan;
}
