// The texts the candidate card's actions show, and the pure choices between them.

import type { DryRunReport } from "../../macros/macroDryRun";
import type { MultiWindowMissionPlan } from "../../plan/planTypes";

export const ACTION_TEXT = {
  compiling: "Compiling with the org matrix injected…",
  compiled: (phases: number, steps: number) =>
    `Compiled: ${phases} phase(s), ${steps} step(s). Open in Define to review or Run now.`,
  compileFailed: (message: string) => `Compile failed: ${message}`,
  compileQuestion: (modelLabel: string) =>
    `This candidate comes from local-only documents. Compiling sends its goal text to ${modelLabel}. Continue?`,
  compileFirst: "Compile the candidate first.",
  dryRunPassed: "Dry run passed — every step resolves.",
  dryRunPartial: (resolvable: number, total: number) => `Dry run: ${resolvable}/${total} steps resolvable.`,
  recordingGone: "The walkthrough recording is gone — walk it again.",
  drafting: "Drafting a skill card from the walkthrough…",
  skillSaved: (name: string) =>
    `Saved as the draft skill "${name}" — its first verified replay promotes it to a trusted skill.`,
  skillFailed: (message: string) => `Save as skill failed: ${message}`,
  noRecordingForSkill:
    "A skill is drafted from a walked recording, and this candidate has none yet — walk it first, or build the skill in Skills.",
  queued: "Queued (Insights → Queue).",
  gatePrefix: "Promotion gate: ",
} as const;

export function planCounts(plan: Pick<MultiWindowMissionPlan, "phases">): { phases: number; steps: number } {
  return { phases: plan.phases.length, steps: plan.phases.reduce((sum, phase) => sum + phase.steps.length, 0) };
}

/** A dry run passes when it found runnable steps and every one of them resolves. */
export function dryRunPassed(report: Pick<DryRunReport, "resolvableSteps" | "totalRunnableSteps">): boolean {
  return report.totalRunnableSteps > 0 && report.resolvableSteps === report.totalRunnableSteps;
}

export function dryRunNotice(report: Pick<DryRunReport, "resolvableSteps" | "totalRunnableSteps">): string {
  return dryRunPassed(report)
    ? ACTION_TEXT.dryRunPassed
    : ACTION_TEXT.dryRunPartial(report.resolvableSteps, report.totalRunnableSteps);
}
