// The raw JSON edit of one step: the text it starts from and the checks before it applies.

import type { JsonObject, MissionStep } from "../../../../plan/planTypes";
import { isPlainObject } from "../../../../plan/planTypes";
import { stepParamIssue } from "../../../../plan/paramValidation";
import { isKnownAction } from "./actionCatalogue";
import { ENGINE_KEY_REFUSED, isEngineOnlyKey } from "./planEdits";
import { errorText } from "../../../../common/errorText";

export type RawStepCheck =
  { ok: true; step: Omit<MissionStep, "id">; hint: string; warning?: string } | { ok: false; error: string };

/** The step without its id, indented. */
export function rawStepText(step: MissionStep): string {
  const { id: _id, ...rest } = step;
  return JSON.stringify(rest, null, 2);
}

export function runnableHint(action: string): string {
  return `Runnable — every required param for ${action} is present.`;
}

export function unknownActionWarning(action: string): string {
  return `${action} is not one of the runtime's known actions; it will be saved but may not execute.`;
}

export function checkRawStep(text: string): RawStepCheck {
  let value: unknown;
  try {
    value = JSON.parse(text) as unknown;
  } catch (error) {
    return { ok: false, error: `Not valid JSON: ${errorText(error)}` };
  }
  if (!isPlainObject(value)) return { ok: false, error: "The step must be a JSON object." };
  const action = value.action;
  if (typeof action !== "string" || action.trim() === "") {
    return { ok: false, error: '"action" must be a non-empty string.' };
  }
  if (value.params !== undefined && !isPlainObject(value.params)) {
    return { ok: false, error: '"params" must be an object.' };
  }
  const params: JsonObject = isPlainObject(value.params) ? value.params : {};
  if (Object.keys(params).some(isEngineOnlyKey)) return { ok: false, error: ENGINE_KEY_REFUSED };
  const issue = stepParamIssue(action, params);
  if (issue !== undefined) return { ok: false, error: `Not runnable yet: ${issue}.` };
  const { id: _id, ...fields } = value;
  const step = { ...fields, action, params } as Omit<MissionStep, "id">;
  return isKnownAction(action)
    ? { ok: true, step, hint: runnableHint(action) }
    : { ok: true, step, hint: unknownActionWarning(action), warning: unknownActionWarning(action) };
}
