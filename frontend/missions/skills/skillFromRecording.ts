// A skill draft from a saved macro recording: the recording's plan, with a trace of the replay it
// describes (every step done once, nothing verified), distilled like a finished run. Recordings
// come through a port, so the skills need nothing of the macro library but these two calls.

import type { MultiWindowMissionPlan } from "../../plan/planTypes";
import type { RunTrace } from "../../plan/run";
import { type DistillDeps, type DistillOptions, type DistillResult, distillSkill } from "./skillDistiller";

export interface RecordingLike {
  recordingId: string;
  displayName: string;
}

export interface SkillRecordingsPort<Recording extends RecordingLike = RecordingLike> {
  loadAll(): readonly Recording[];
  toPlan(recording: Recording, goal: string): MultiWindowMissionPlan;
}

export const unknownRecordingError = (recordingId: string) => `No saved recording ${recordingId}.`;

/** The trace of a recording's plan as if it had just run once, each step done and unverified. */
export function recordingTrace(plan: MultiWindowMissionPlan, at: number): RunTrace {
  return {
    planId: plan.id,
    runId: `recording_${plan.id}`,
    startedAt: at,
    finishedAt: at,
    outcome: "completed",
    steps: plan.phases.flatMap((phase) =>
      phase.steps.map((step) => ({
        phaseId: phase.id,
        stepId: step.id,
        action: step.action,
        runtimeParams: structuredClone(step.params),
        attempts: 1,
        success: true,
        elapsedMs: 0,
      })),
    ),
    captureStats: { attempted: 0, byKind: {}, charsGathered: 0, keysStored: [], keysConsumed: [] },
  };
}

export async function distillRecording<Recording extends RecordingLike>(
  recordingId: string,
  recordings: SkillRecordingsPort<Recording>,
  options: DistillOptions & { goal?: string; now?: number } = {},
  deps: DistillDeps = {},
): Promise<DistillResult> {
  const recording = recordings.loadAll().find((r) => r.recordingId === recordingId);
  if (!recording) throw new Error(unknownRecordingError(recordingId));
  const plan = recordings.toPlan(recording, options.goal ?? recording.displayName);
  return distillSkill(plan, recordingTrace(plan, options.now ?? Date.now()), options, deps);
}
