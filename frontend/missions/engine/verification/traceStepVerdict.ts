import type { StepVerdict, TraceStep } from "../../../plan/runTypes";

/** A finished step's verdict: its verification's, else from `verified`, else unverifiable. */
export function traceStepVerdict(step: Pick<TraceStep, "verification" | "verified">): StepVerdict["verdict"] {
  if (step.verification?.verdict) return step.verification.verdict;
  if (step.verified === true) return "verified";
  return step.verified === false ? "failed" : "unverifiable";
}
