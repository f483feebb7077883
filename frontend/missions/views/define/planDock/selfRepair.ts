// After a run: the steps the engine repaired and that then succeeded.

import type { RunTrace } from "../../../../plan/run";

export function selfRepairedCount(trace: RunTrace): number {
  return trace.steps.filter((step) => step.repaired && step.success).length;
}

export function selfRepairedNotice(count: number): string {
  return `${count} self-repaired step(s) saved into the plan — the next run starts from the fixed version.`;
}
