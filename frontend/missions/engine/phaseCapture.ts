// The capture at the end of a phase: what the phase produced, read from its window or workspace,
// with the screen's state afterwards on the host, and where its artifact came from.

import type { Actor } from "../../desktop/dispatchGate";
import type { OutputCaptureService } from "../../desktop/outputCaptureService";
import type { PostStateCaptureService } from "../../desktop/postStateCaptureService";
import type { ExecutionTarget, MissionPhase, PhaseOutput } from "../../plan/planTypes";
import type { ExecutionRecord } from "../../plan/run";
import type { StepVerdict } from "../../plan/verdicts";
import type { ArtifactOrigin } from "./engineDeps";
import { checkHostGrant, hostNeedOfCapture, type HostGateDeps } from "./hostStepGate";
import { enrichWithPostState } from "./postStateContext";
import { noSessionFor } from "../../desktop/windowProgram";
import type { HostDesktop } from "./stepContext";

export const PHASE_CAPTURE_VERIFIED_CONFIDENCE = 0.6;

export interface PhaseCaptureDeps {
  gate: HostGateDeps;
  /** The window id this run gave a step, where its preparation gave one (null: none). */
  runWindowId?: (phaseId: string, stepId: string) => string | null | undefined;
  capture: Pick<OutputCaptureService, "capture">;
  postState: Pick<PostStateCaptureService, "capture">;
  desktop: HostDesktop;
  goal: string;
  priorOutputs: PhaseOutput[];
  executionOf(stepId: string): ExecutionRecord | undefined;
  isStale(): boolean;
  /** Whose inputs the capture's copy makes: whoever started the run. */
  actor: Actor;
}

export interface PhaseCaptureResult {
  output: PhaseOutput;
  verdict: StepVerdict;
  origin: ArtifactOrigin;
}

/**
 * The window a phase acts on: its last step's `windowId` as this run has it, when it names one. A
 * phase without steps acts on the window its target names, when that is a tracked one.
 */
export function phaseWindowId(
  phase: MissionPhase,
  deps: Pick<PhaseCaptureDeps, "runWindowId" | "desktop"> | null = null,
): string | undefined {
  const last = phase.steps[phase.steps.length - 1];
  if (!last) return deps ? targetWindowOf(phase, deps.desktop) : undefined;
  const run = deps?.runWindowId?.(phase.id, last.id);
  const id = run === undefined ? last.params.windowId : run;
  return typeof id === "string" && id ? id : undefined;
}

const folded = (text: string | undefined) => (text ?? "").trim().toLowerCase();

/** The tracked window a phase's target names: by id, by its title (whole, then a part) or by its program. */
function targetWindowOf(phase: MissionPhase, desktop: HostDesktop): string | undefined {
  const target = phase.targetApplication;
  const value = folded(target?.value);
  if (!value) return undefined;
  const sessions = desktop.getHostSessionsSync();
  const byId = sessions.find((s) => folded(s.target_window_id) === value);
  if (byId) return byId.target_window_id;
  if (target.type === "executable") {
    const program = value.replace(/\.exe$/, "");
    return sessions.find((s) => folded(s.target_process).replace(/\.exe$/, "") === program)?.target_window_id;
  }
  if (target.type !== "window_title" && target.type !== "any_matching") return undefined;
  return (
    sessions.find((s) => folded(s.target_title) === value) ??
    sessions.find((s) => folded(s.target_title).includes(value))
  )?.target_window_id;
}

/** The window a phase's target names, when it names one (a title or a program). */
function namedTarget(phase: MissionPhase): string | undefined {
  const target = phase.targetApplication;
  const value = target?.value?.trim() ?? "";
  return value !== "" && (target.type === "window_title" || target.type === "executable") ? value : undefined;
}

/** The capture, or null when the run went stale meanwhile; a refusal or capture error throws. */
export async function capturePhase(
  deps: PhaseCaptureDeps,
  phase: MissionPhase,
  target: ExecutionTarget,
): Promise<PhaseCaptureResult | null> {
  const capture = phase.outputCapture!;
  const last = phase.steps[phase.steps.length - 1];
  const windowId = phaseWindowId(phase, deps);
  // A phase of captures only whose target names a window reads that window or nothing: the most
  // recently used one may be another program's.
  const named = namedTarget(phase);
  if (target.kind === "host" && !last && windowId === undefined && named) throw new Error(noSessionFor(named));
  if (target.kind === "host") {
    const refusal = checkHostGrant(
      deps.gate,
      { stepId: last?.id ?? phase.id, action: "capture", windowId },
      hostNeedOfCapture(capture),
    );
    if (refusal) throw new Error(refusal);
  }
  const output = await deps.capture.capture(
    capture,
    phase.id,
    {
      priorOutputs: deps.priorOutputs,
      executionTarget: target,
      ...(windowId ? { windowId } : {}),
      phaseLabel: phase.label,
      goal: deps.goal,
    },
    deps.actor,
  );
  if (deps.isStale()) return null;
  if (target.kind === "host")
    await enrichWithPostState(output, deps.desktop.getBestNativeSessionWindowId(), deps.postState);
  if (deps.isStale()) return null;
  const verdict: StepVerdict = {
    verdict: output.confidence >= PHASE_CAPTURE_VERIFIED_CONFIDENCE ? "verified" : "failed",
    method: capture.method === "element_state" ? "element_state" : "vision",
    confidence: output.confidence,
  };
  const origin: ArtifactOrigin =
    target.kind === "environment"
      ? {
          scope: "environment",
          environmentId: target.environmentId,
          driverId: (last && deps.executionOf(last.id)?.driverId) || "cdp-browser",
        }
      : { scope: "host", driverId: "windows-native" };
  return { output, verdict, origin };
}
