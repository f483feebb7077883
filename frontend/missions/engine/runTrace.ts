// The record of a finished run that every run-complete listener receives.

import type { MultiWindowMissionPlan } from "../../plan/planTypes";
import type { CaptureStats, RunTrace, StepVerdict, TraceStep } from "../../plan/runTypes";
import { copyCaptureStats } from "./captureStats";

export interface RunTraceInput {
  plan: MultiWindowMissionPlan | null;
  runId: string;
  startedAt: number | null;
  now: number;
  outcome: RunTrace["outcome"];
  steps: readonly TraceStep[];
  stepVerdicts: ReadonlyMap<string, StepVerdict>;
  phaseVerdicts: ReadonlyMap<string, StepVerdict>;
  captureStats: CaptureStats;
}

export function buildRunTrace(input: RunTraceInput): RunTrace {
  const steps = input.steps.map((step): TraceStep => {
    const verification =
      input.stepVerdicts.get(step.stepId) ?? input.phaseVerdicts.get(step.phaseId) ?? step.verification;
    const entry: TraceStep = { ...step, runtimeParams: structuredClone(step.runtimeParams) };
    if (verification) entry.verification = { ...verification };
    if (verification?.verdict === "verified") entry.verified = true;
    else if (verification?.verdict === "failed") entry.verified = false;
    return entry;
  });
  const trace: RunTrace = {
    planId: input.plan?.id ?? "",
    runId: input.runId,
    startedAt: input.startedAt ?? input.now,
    finishedAt: input.now,
    outcome: input.outcome,
    steps,
    captureStats: copyCaptureStats(input.captureStats),
  };
  if (input.plan?.defaultExecutionTarget) trace.defaultExecutionTarget = { ...input.plan.defaultExecutionTarget };
  return trace;
}
