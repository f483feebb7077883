// A capture that ended as a context reading, an element's verdict, a bare screenshot or nothing
// holds no text of the phase's window (a window title, "ok", a reason), so it fills no placeholder:
// a later step that needs its key fails before anything is typed, naming the phase that captured
// nothing.

import type { MissionStep, MultiWindowMissionPlan, PhaseOutput } from "../../plan/planTypes";
import { substitutePlaceholders } from "../../plan/stepTemplates";
import { placeholderKey } from "./commandApproval";

const EMPTY_CAPTURE_KINDS: ReadonlySet<string> = new Set(["context", "unavailable", "element_state"]);

const isEmptyCapture = (output: PhaseOutput) =>
  EMPTY_CAPTURE_KINDS.has(String(output.captureKind)) ||
  (output.content === undefined && typeof output.screenshot === "string");

/** The run's captures that may fill placeholders. */
export function fillingCaptures(captures: ReadonlyMap<string, PhaseOutput>): Record<string, PhaseOutput> {
  return Object.fromEntries([...captures].filter(([, output]) => !isEmptyCapture(output)));
}

/**
 * The failure of a step whose params need a key that this run captured without data, else null.
 * `sources` are the placeholder sources the step would be filled from.
 */
export function captureGap(
  step: MissionStep,
  sources: Record<string, PhaseOutput>,
  captures: ReadonlyMap<string, PhaseOutput>,
  plan: MultiWindowMissionPlan,
): string | null {
  const { unresolved, withheld } = substitutePlaceholders(step.params, sources, { action: step.action });
  for (const placeholder of unresolved) {
    if (withheld.includes(placeholder)) continue;
    const key = placeholderKey(placeholder);
    const output = captures.get(key);
    if (!output || !isEmptyCapture(output)) continue;
    const phase = plan.phases.find((candidate) => candidate.id === output.phaseId);
    const label = phase?.label || output.phaseId;
    return `capture_missing: ${step.id} needs {{${key}}}, but phase "${label}" captured no data from its window`;
  }
  return null;
}
