// Replay statistics: after every run of a plan made from a recording, that recording keeps how many
// steps ran, failed and were repaired, how often in a row it failed, and when it last resolved.

import type { ReplayEngine } from "./replayEngine";
import type { RunTrace, TraceStep } from "../plan/run";
import {
  CURRENT_SCHEMA_VERSION,
  MACRO_RECENT_REPLAYS_LIMIT,
  type MacroRecording,
  type MacroReplayRecord,
} from "./macroRecording";

/** The last entry of each step the run traced, in the order they last ran. */
export function lastEntryPerStep(trace: RunTrace): TraceStep[] {
  const byId = new Map<string, TraceStep>();
  for (const entry of trace.steps) {
    byId.delete(entry.stepId);
    byId.set(entry.stepId, entry);
  }
  return [...byId.values()];
}

/** The recording with this run appended to its statistics. */
export function withReplayRecorded(recording: MacroRecording, trace: RunTrace, at: number): MacroRecording {
  const steps = lastEntryPerStep(trace);
  const failedSteps = steps.filter((entry) => !entry.success).length;
  const healedSteps = steps.filter((entry) => entry.repaired === true).length;
  const record: MacroReplayRecord = { at, totalSteps: steps.length, failedSteps };
  if (healedSteps > 0) record.healedSteps = healedSteps;
  const previous = recording.anchorStats;
  const anchorStats = {
    recentReplays: [...(previous?.recentReplays ?? []), record].slice(-MACRO_RECENT_REPLAYS_LIMIT),
    resolutionFailures: failedSteps > 0 ? (previous?.resolutionFailures ?? 0) + 1 : 0,
    ...(previous?.lastResolvedAt !== undefined ? { lastResolvedAt: previous.lastResolvedAt } : {}),
  };
  if (steps.some((entry) => entry.success)) anchorStats.lastResolvedAt = at;
  return { ...recording, schemaVersion: CURRENT_SCHEMA_VERSION, anchorStats };
}

export interface MacroStatisticsDeps {
  engine: Pick<ReplayEngine, "subscribeRunComplete" | "getState">;
  storage: { loadAll(): MacroRecording[]; upsertRecording(recording: MacroRecording): void };
  now: () => number;
}

/** Listens to every run completion from now on; answers the unsubscribe function. */
export function startMacroStatistics({ engine, storage, now }: MacroStatisticsDeps): () => void {
  return engine.subscribeRunComplete((trace) => {
    try {
      const plan = engine.getState().plan;
      const recordingId = plan?.metadata?.sourceRecordingId;
      if (!plan || plan.id !== trace.planId || typeof recordingId !== "string" || trace.steps.length === 0) return;
      const recording = storage.loadAll().find((entry) => entry.recordingId === recordingId);
      if (!recording) return;
      const at = Number.isFinite(trace.finishedAt) && trace.finishedAt > 0 ? trace.finishedAt : now();
      storage.upsertRecording(withReplayRecorded(recording, trace, at));
    } catch {
      // statistics never disturb a run's other listeners
    }
  });
}
