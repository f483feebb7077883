// How the run keys what it holds of one step (its window id, its program) apart from the plan.

export function runWindowKey(phaseId: string, stepId: string): string {
  return JSON.stringify([phaseId, stepId]);
}
