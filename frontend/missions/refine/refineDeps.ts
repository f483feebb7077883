// What the plan and goal rewrites need from outside: the model service, the lenient JSON parser and
// the clock. The app hands in its model service; tests hand in a scripted model.

import type { LlmJsonParser, PlanRepairCallOptions } from "../../plan/planRepair";

export type RefineTask = "planning" | "reasoning";

/** The part of the model service that the rewrites and the failure explanation use. */
export interface RefineModel {
  generateContent(prompt: string, task: RefineTask, options?: PlanRepairCallOptions): Promise<string>;
}

export interface RefineDeps {
  model: RefineModel;
  parseJson: LlmJsonParser;
  now?: () => number;
  /** For the fresh ids of rewritten plans; Math.random when absent. */
  random?: () => number;
}
