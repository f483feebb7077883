// One step's entry in the run's trace: the params as run, where it ran, how it went.

import { isPlainObject, type MissionPhase, type MissionStep } from "../../plan/planTypes";
import type {
  DialogInterventionRecord,
  ExecutionRecord,
  PostState,
  StepOutcome,
  StepVerdict,
  TraceStep,
} from "../../plan/runTypes";

export interface TraceFacts {
  locationId?: string;
  elapsedMs: number;
  verdict?: StepVerdict;
  repaired: boolean;
  dialogs?: readonly DialogInterventionRecord[];
  execution?: ExecutionRecord;
  postState?: PostState;
}

export function traceEntry(phase: MissionPhase, step: MissionStep, outcome: StepOutcome, facts: TraceFacts): TraceStep {
  const params = step.params;
  const entry: TraceStep = {
    phaseId: phase.id,
    stepId: step.id,
    action: step.action,
    runtimeParams: structuredClone(params),
    attempts: outcome.attempts,
    success: outcome.success,
    elapsedMs: Math.max(0, facts.elapsedMs),
  };
  if (facts.locationId) entry.locationId = facts.locationId;
  if (typeof params.windowId === "string" && params.windowId !== "") entry.resolvedWindowId = params.windowId;
  if (isPlainObject(params.elementAnchor)) entry.elementAnchor = structuredClone(params.elementAnchor);
  if (isPlainObject(params.postElementAnchor)) entry.postElementAnchor = structuredClone(params.postElementAnchor);
  if (facts.verdict) entry.verification = { ...facts.verdict };
  if (facts.repaired) entry.repaired = true;
  if (facts.dialogs?.length) entry.dialogInterventions = facts.dialogs.map((record) => ({ ...record }));
  if (facts.execution) entry.execution = { ...facts.execution };
  if (facts.postState) entry.postState = facts.postState;
  return entry;
}
