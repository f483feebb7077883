// Params whose names start with "__" are written by the engine while it runs a step (for example
// "__dialogBound", which sends a step straight to the host dispatcher past the workspace gate).
// A plan from outside the app (a model reply, an imported file, an agent) must never carry them.

import { isPlainObject } from "./planTypes";

export const ENGINE_ONLY_PARAM_PREFIX = "__";

/**
 * Removes every "__"-prefixed key from the params of every step, in place, and answers how many were
 * removed. Markers that trusted producers write (injectedBy, credentialTakeover, elementAnchor,
 * postElementAnchor) stay. Tolerates any shape, so it can run before normalisation.
 */
export function stripEngineOnlyParams(plan: unknown): number {
  let removed = 0;
  const phases = isPlainObject(plan) && Array.isArray(plan.phases) ? plan.phases : [];
  for (const phase of phases) {
    const steps = isPlainObject(phase) && Array.isArray(phase.steps) ? phase.steps : [];
    for (const step of steps) if (isPlainObject(step)) removed += stripEngineOnlyParamsOf(step.params);
  }
  return removed;
}

/**
 * The same for one params record (a repair's params, for example), in place; answers how many keys
 * were removed. Anything that is not a plain object is left alone.
 */
export function stripEngineOnlyParamsOf(params: unknown): number {
  if (!isPlainObject(params)) return 0;
  let removed = 0;
  for (const key of Object.keys(params)) {
    if (key.startsWith(ENGINE_ONLY_PARAM_PREFIX)) {
      delete params[key];
      removed += 1;
    }
  }
  return removed;
}

/** A copy of one step's params without its "__"-prefixed keys. */
export function withoutEngineOnlyParams(params: Record<string, unknown>): Record<string, unknown> {
  return Object.fromEntries(Object.entries(params).filter(([key]) => !key.startsWith(ENGINE_ONLY_PARAM_PREFIX)));
}
