// Small recordings for the macro tests: a step in window "native_1" and a recording around steps.

import type { MacroRecording, MacroStep } from "../macros/macroRecording";

export function recordedStep(
  seq: number,
  action: MacroStep["action"],
  params: MacroStep["params"] = {},
  extra: Partial<MacroStep> = {},
): MacroStep {
  return { seq, tOffsetMs: 0, action, recordedWindowId: "native_1", params, stepOrigin: "os", ...extra };
}

export function recordingOf(steps: MacroStep[], extra: Partial<MacroRecording> = {}): MacroRecording {
  return {
    schemaVersion: 6,
    recordingId: "rec",
    displayName: "R",
    createdAt: 1,
    defaultDelayMs: 400,
    windows: [{ recordedId: "native_1", titleSnapshot: "Form", processSnapshot: "form.exe", role: "tracked" }],
    steps,
    source: "desktop",
    ...extra,
  };
}
