// A queued macro replay as the plan the engine runs: the recording converted with the item's window
// map and parameter values, skipping failed steps, its default delay scaled by the replay speed.

import type { MacroPlanOptions } from "../../macros/macroPlan";
import type { MacroRecording } from "../../macros/macroRecording";
import type { MultiWindowMissionPlan } from "../../plan/planTypes";
import type { MacroQueueOptions } from "./queueItems";

/** The recording library and its conversion into a plan. */
export interface MacroPlanPort {
  loadAll(): MacroRecording[];
  toPlan(recording: MacroRecording, goal: string, options: MacroPlanOptions): MultiWindowMissionPlan;
}

/** The slowest a replay may be sped down to; a faster multiplier shortens the delay. */
const MIN_SPEED = 0.25;

export function replayDelayMs(defaultDelayMs: number, speedMultiplier: number | undefined): number | undefined {
  if (!(defaultDelayMs > 0)) return undefined;
  const speed = speedMultiplier !== undefined && Number.isFinite(speedMultiplier) ? speedMultiplier : 1;
  return Math.round(defaultDelayMs / Math.max(MIN_SPEED, speed));
}

/** The plan for the recording, or none when the library no longer holds it. */
export function macroQueuePlan(
  macros: MacroPlanPort,
  recordingId: string,
  options: MacroQueueOptions,
): MultiWindowMissionPlan | undefined {
  const recording = macros.loadAll().find((candidate) => candidate.recordingId === recordingId);
  if (!recording) return undefined;
  const interStepDelayMs = replayDelayMs(recording.defaultDelayMs, options.speedMultiplier);
  return macros.toPlan(recording, recording.displayName, {
    windowMap: options.windowMap,
    parameterValues: options.parameterValues,
    failurePolicy: "skip",
    ...(interStepDelayMs !== undefined ? { interStepDelayMs } : {}),
  });
}
