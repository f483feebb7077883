// Which run controls the dock shows for an engine status, and which engine call each makes.

import type { WorkflowEngineApi } from "../../../engine/engineApi";
import type { WorkflowEngineState } from "../../../../plan/run";
import { COMPILE_UNDER_WAY } from "../compileActivity";

export type RunControlId =
  "start" | "resume" | "pause" | "skipPhase" | "retry" | "skipStep" | "runAgain" | "stop" | "reset";

export interface RunControl {
  id: RunControlId;
  label: string;
  title?: string;
  disabled?: true;
  run: (engine: WorkflowEngineApi) => void;
}

const SKIP_PHASE_RUNNING = "Abandon the current step at its next attempt and move to the next phase";

const CONTROLS: Record<RunControlId, Omit<RunControl, "id">> = {
  start: { label: "Start", run: (e) => void e.start() },
  resume: { label: "Resume", run: (e) => void e.start() },
  pause: { label: "Pause", run: (e) => e.pause() },
  skipPhase: { label: "Skip phase", title: SKIP_PHASE_RUNNING, run: (e) => e.skipCurrentPhase() },
  retry: {
    label: "Retry step",
    title:
      "Re-run the step that failed (edit it first if it needs changing) and continue from there — captures from this run are kept",
    run: (e) => e.retryFailedStep(),
  },
  skipStep: { label: "Skip step", run: (e) => e.skipFailedStepAndContinue() },
  runAgain: {
    label: "Run again",
    title: "Start a fresh run of the (possibly edited or self-repaired) plan",
    run: (e) => void e.start(),
  },
  stop: { label: "Stop", run: (e) => e.stop() },
  reset: { label: "Reset", title: "Clear this run and return to idle", run: (e) => e.stop() },
};

function idsFor(state: Pick<WorkflowEngineState, "status" | "pendingBridge">): RunControlId[] {
  switch (state.status) {
    case "idle":
      return ["start"];
    case "running":
      return ["skipPhase", "pause", "stop"];
    case "paused":
      return ["resume", "skipPhase", "stop"];
    case "approval_needed":
      return state.pendingBridge ? ["stop"] : ["skipPhase", "stop"];
    case "failed":
      return ["retry", "skipStep", "skipPhase", "runAgain", "reset"];
    case "completed":
      return ["runAgain", "reset"];
  }
}

/** Controls that start a fresh run over the loaded plan, which a compile under way is about to replace. */
const FRESH_STARTS: ReadonlySet<RunControlId> = new Set(["start", "runAgain"]);

export function runControls(
  state: Pick<WorkflowEngineState, "status" | "pendingBridge">,
  { compiling = false }: { compiling?: boolean } = {},
): RunControl[] {
  return idsFor(state).map((id) => {
    const control: RunControl = { id, ...CONTROLS[id] };
    if (id === "skipPhase" && state.status === "failed") control.title = "Continue from the next phase";
    if (compiling && FRESH_STARTS.has(id)) {
      control.disabled = true;
      control.title = COMPILE_UNDER_WAY;
    }
    return control;
  });
}

/** The editor and Undo/Redo work only while no run is under way. */
export function isEditableStatus(status: WorkflowEngineState["status"]): boolean {
  return status === "idle" || status === "completed" || status === "failed";
}
