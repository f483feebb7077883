// Selection keys name the phases and steps a user highlighted: "phase:<id>" and "step:<id>".

import type { MissionStep, MultiWindowMissionPlan } from "../../plan/planTypes";

export const phaseKey = (id: string) => `phase:${id}`;
export const stepKey = (id: string) => `step:${id}`;

/** Every phase key followed by its steps' keys, in plan order. */
export function allSelectionKeys(plan: MultiWindowMissionPlan): string[] {
  const keys: string[] = [];
  for (const phase of plan.phases ?? []) {
    keys.push(phaseKey(phase.id));
    for (const step of phase.steps ?? []) keys.push(stepKey(step.id));
  }
  return keys;
}

export interface FocusBlock {
  focusedPhases: { id: string; label: string; stepCount: number }[];
  focusedSteps: { phaseId: string; phaseLabel: string; step: MissionStep }[];
}

/** The selected phases and steps in plan order. */
export function focusBlockOf(plan: MultiWindowMissionPlan, keys: readonly string[]): FocusBlock {
  const wanted = new Set(keys);
  const block: FocusBlock = { focusedPhases: [], focusedSteps: [] };
  for (const phase of plan.phases ?? []) {
    const steps = phase.steps ?? [];
    if (wanted.has(phaseKey(phase.id)))
      block.focusedPhases.push({ id: phase.id, label: phase.label, stepCount: steps.length });
    for (const step of steps)
      if (wanted.has(stepKey(step.id))) block.focusedSteps.push({ phaseId: phase.id, phaseLabel: phase.label, step });
  }
  return block;
}

export function focusBlockJson(plan: MultiWindowMissionPlan, keys: readonly string[]): string {
  return JSON.stringify(focusBlockOf(plan, keys), null, 2);
}

/** How many phases and steps the keys select. */
export function selectionCounts(keys: readonly string[]): { phases: number; steps: number } {
  let phases = 0;
  let steps = 0;
  for (const key of keys) {
    if (key.startsWith("phase:")) phases += 1;
    else if (key.startsWith("step:")) steps += 1;
  }
  return { phases, steps };
}
