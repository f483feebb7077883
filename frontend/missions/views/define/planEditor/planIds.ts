// New ids the editor gives phases, steps and recorded steps: prefix, time in base 36, "_" and
// four random base-36 characters, drawn again while the plan already holds the id.

import type { MultiWindowMissionPlan } from "../../../../plan/planTypes";

export type IdPrefix = "step_" | "phase_" | "rec_";

export interface IdSource {
  now: () => number;
  random: () => number;
}

export const systemIdSource: IdSource = { now: () => Date.now(), random: Math.random };

export function planIds(plan: MultiWindowMissionPlan): Set<string> {
  const ids = new Set<string>();
  for (const phase of plan.phases) {
    ids.add(phase.id);
    for (const step of phase.steps) ids.add(step.id);
  }
  return ids;
}

function randomPart(random: () => number): string {
  let text = "";
  for (let i = 0; i < 4; i++) text += Math.floor(random() * 36).toString(36);
  return text;
}

/** A fresh id, also added to `taken` so a batch of new ids stays distinct. */
export function newId(prefix: IdPrefix, taken: Set<string>, source: IdSource = systemIdSource): string {
  let id: string;
  do id = `${prefix}${source.now().toString(36)}_${randomPart(source.random)}`;
  while (taken.has(id));
  taken.add(id);
  return id;
}
