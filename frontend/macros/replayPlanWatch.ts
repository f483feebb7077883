// How a replay's helpers learn that their plan is gone: a stop emits no run completion.

import type { WorkflowEngineState } from "../plan/run";

/**
 * A state listener that calls `gone` once the plan, after it was loaded, is stopped or replaced by
 * another plan; a stop emits no completion, so this is how a replay's helpers learn of it.
 */
export function planWatch(planId: string, gone: () => void): (state: WorkflowEngineState) => void {
  let loaded = false;
  let ran = false;
  return (state) => {
    if (state.plan?.id === planId) loaded = true;
    if (!loaded) return;
    if (state.plan?.id !== planId) gone();
    else if (state.status !== "idle") ran = true;
    else if (ran) gone();
  };
}
