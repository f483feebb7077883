// What one replay adds to a skill's statistics, and whether it proved the skill's derived probes.
// Under an enforcing policy a critical step counts as deterministic only when it was verified.

import type { RunTrace } from "../../plan/run";
import { traceStepVerdict } from "../engine/verification/traceStepVerdict";
import type { Skill, SkillStats } from "./skillTypes";

export function countedRun(skill: Skill, trace: RunTrace): SkillStats {
  const enforcing = (skill.verificationPolicy ?? "lenient") !== "lenient";
  const critical = new Set(skill.provenance.filter((entry) => entry.taskCritical).map((entry) => entry.stepId));
  const stats = { ...skill.stats };
  let deterministic = 0;
  for (const step of trace.steps) {
    if (step.repaired) stats.repairs += 1;
    else if (!(enforcing && critical.has(step.stepId) && traceStepVerdict(step) !== "verified")) deterministic += 1;
  }
  const completed = trace.outcome === "completed";
  const verdicts = new Map(trace.steps.map((step) => [step.stepId, traceStepVerdict(step)]));
  const verified = completed && (!enforcing || [...critical].every((id) => verdicts.get(id) === "verified"));
  stats.runs += 1;
  stats.totalSteps += trace.steps.length;
  stats.deterministicSteps += deterministic;
  if (completed) stats.successfulRuns += 1;
  if (verified) stats.verifiedRuns += 1;
  return stats;
}

/** True when the trace verified every step that carries a derived probe (and there is one). */
export function provesDerivedProbes(skill: Skill, trace: RunTrace): boolean {
  const toProve = skill.provenance.filter((entry) => entry.derivedProbe).map((entry) => entry.stepId);
  if (toProve.length === 0) return false;
  const verdicts = new Map(trace.steps.map((step) => [step.stepId, traceStepVerdict(step)]));
  return toProve.every((id) => verdicts.get(id) === "verified");
}
