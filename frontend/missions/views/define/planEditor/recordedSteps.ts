// Where the steps of a plan-editor recording go: into a phase at an index, or as a new phase after
// one. The place is kept by phase id, since the plan may change while the recording runs; a phase
// that is gone by then gets the steps as a new last phase, so nothing captured is lost.

import { effectiveExecutionTarget } from "../../../../plan/executionTarget";
import type { MissionPhase, MissionStep, MultiWindowMissionPlan } from "../../../../plan/planTypes";
import type { EditResult } from "./planEdits";
import { type IdSource, newId, planIds, systemIdSource } from "./planIds";

export type RecordingPlace = { kind: "into"; phaseId: string; index: number } | { kind: "phaseAfter"; phaseId: string };

/** The converted recording: its phase's settings and steps. */
export type RecordedPhase = Pick<MissionPhase, "targetApplication" | "failurePolicy" | "requiresApproval" | "steps">;

export function recordedStepsLabel(count: number): string {
  return `Record ${count} step(s)`;
}

export function recordedStepsNotice(count: number): string {
  return `${count} recorded step(s) added — review them, then run.`;
}

/** "Recorded <hh:mm>" in local time. */
export function recordedPhaseLabel(at: number): string {
  const time = new Date(at);
  const pad = (value: number) => String(value).padStart(2, "0");
  return `Recorded ${pad(time.getHours())}:${pad(time.getMinutes())}`;
}

const HOST = { kind: "host" } as const;

function recordedPhase(
  plan: MultiWindowMissionPlan,
  recorded: RecordedPhase,
  steps: MissionStep[],
  at: number,
  taken: Set<string>,
  ids: IdSource,
): MissionPhase {
  const phase: MissionPhase = {
    id: newId("phase_", taken, ids),
    label: recordedPhaseLabel(at),
    targetApplication: structuredClone(recorded.targetApplication),
    steps,
    failurePolicy: recorded.failurePolicy,
  };
  if (recorded.requiresApproval) phase.requiresApproval = true;
  // The recording captured host windows; a workspace-scoped plan would run them in the workspace.
  if (plan.defaultExecutionTarget?.kind === "environment") phase.executionTarget = { ...HOST };
  return phase;
}

export function addRecordedSteps(
  plan: MultiWindowMissionPlan,
  place: RecordingPlace,
  recorded: RecordedPhase,
  at: number,
  ids: IdSource = systemIdSource,
): EditResult {
  const draft = structuredClone(plan);
  const taken = planIds(draft);
  const steps = recorded.steps.map((step) => ({ ...structuredClone(step), id: newId("rec_", taken, ids) }));
  const phaseIndex = draft.phases.findIndex((phase) => phase.id === place.phaseId);
  const phase = draft.phases[phaseIndex];
  if (place.kind === "into" && phase) {
    if (effectiveExecutionTarget(draft, phase, undefined).kind === "environment")
      for (const step of steps) step.executionTarget = { ...HOST };
    const index = Math.min(Math.max(0, place.index), phase.steps.length);
    phase.steps.splice(index, 0, ...steps);
  } else {
    const after = phase ? phaseIndex + 1 : draft.phases.length;
    draft.phases.splice(after, 0, recordedPhase(draft, recorded, steps, at, taken, ids));
  }
  return { ok: true, plan: draft, label: recordedStepsLabel(steps.length), notice: recordedStepsNotice(steps.length) };
}
