// The engine's collaborators as one record: what the composition (or a test) hands the constructor,
// the same record with the inert default of each optional collaborator filled in, and the few
// values a caller swaps while the app runs.

import type { Clock } from "../../common/clock";
import type { DialogGuardService } from "../../desktop/dialogGuardService";
import type { OutputCaptureService } from "../../desktop/outputCaptureService";
import type { PostStateCaptureService } from "../../desktop/postStateCaptureService";
import type { AppSettings, VerificationPolicy } from "../../settings/settingsRecord";
import type { DesktopWorldModelService } from "../../worldModel/desktopWorldModelService";
import type { JsonObject, MissionStep } from "../../plan/planTypes";
import type { RunWaitService } from "../../plan/runWaitService";
import type { DispatchResult } from "../../plan/run";
import type { RepairHandler, StepVerdict } from "../../plan/verdicts";
import { IndexOnlyArtifactSink, hostOnlyRouter, noPreparation } from "./defaultCollaborators";
import type { TemplateAugmenter } from "./engineApi";
import type { ArtifactSink, PlanPreparation, StepRouter } from "./engineDeps";
import {
  inertDriverRegistry,
  inertEnvironments,
  inertHostAccess,
  inertRunContext,
  type DriverRegistryPort,
  type EnvironmentPort,
  type HostAccessPort,
  type RunContextPort,
} from "./enginePorts";
import type { HostDesktop, NativeDoor } from "./stepContext";
import type { Actor } from "../../desktop/dispatchGate";
import type { WindowBinding } from "../../desktop/windowProgram";
import { inertVerification, type EngineVerification } from "./verificationPort";

/** One host action; `binding` names the program whose window it must reach ("" for any window). */
export type HostDispatcher = (
  action: string,
  params: JsonObject,
  actor: Actor,
  binding: WindowBinding,
) => Promise<DispatchResult>;

/**
 * Who one step's inputs are for: an agent's run, whose gate judges each input the dispatch is
 * about to send, or the user. `template` is the step as the plan holds it. Every engine is given
 * one: a composition that left it out would run agents' steps ungated.
 */
export type StepActor = (request: {
  planId: string;
  step: MissionStep;
  template?: MissionStep;
  /** Inputs the run makes around the step (its dialog handling, its output capture): no approval of the step's carries. */
  around?: "dialog" | "capture";
}) => Actor;

export interface WorkflowEngineDeps {
  desktop: HostDesktop;
  dialogGuard: Pick<DialogGuardService, "handle">;
  capture: Pick<OutputCaptureService, "capture">;
  postState: Pick<PostStateCaptureService, "snapshotPreStep" | "capture">;
  world: Pick<DesktopWorldModelService, "findLocationByLastNativeWindowId" | "appendTimeline" | "recordActionRetry">;
  runWaits: RunWaitService;
  settings: () => Pick<AppSettings, "automation">;
  native: NativeDoor;
  clock: Clock;
  router?: StepRouter;
  preparation?: PlanPreparation;
  artifacts?: ArtifactSink;
  verification?: EngineVerification;
  environments?: EnvironmentPort;
  runContext?: RunContextPort;
  hostAccess?: HostAccessPort;
  drivers?: DriverRegistryPort;
  /** Where a host action goes; the desktop service's executeAction by default. */
  hostDispatch?: HostDispatcher;
  /** Who each step's inputs are for, and the gate they run past when it is not the user. */
  stepActor: StepActor;
  /** Where a run-loop error that escaped a body goes; the console by default. */
  reportError?: (message: string, error: unknown) => void;
}

export type EngineCollaborators = Required<WorkflowEngineDeps>;

export function engineCollaborators(deps: WorkflowEngineDeps): EngineCollaborators {
  return {
    ...deps,
    router: deps.router ?? hostOnlyRouter,
    preparation: deps.preparation ?? noPreparation,
    artifacts: deps.artifacts ?? new IndexOnlyArtifactSink(),
    verification: deps.verification ?? inertVerification,
    environments: deps.environments ?? inertEnvironments,
    runContext: deps.runContext ?? inertRunContext,
    hostAccess: deps.hostAccess ?? inertHostAccess,
    drivers: deps.drivers ?? inertDriverRegistry,
    hostDispatch: deps.hostDispatch ?? desktopDispatch(deps.desktop),
    reportError: deps.reportError ?? ((message, error) => console.error(message, error)),
  };
}

function desktopDispatch(desktop: HostDesktop): HostDispatcher {
  return async (action, params, actor, binding) => {
    const result = await desktop.executeAction(action, params, actor, binding);
    return {
      success: result.success,
      timestamp: result.timestamp,
      ...(result.message !== undefined ? { message: result.message } : {}),
      ...(result.failureReason ? { failureReason: result.failureReason } : {}),
    };
  };
}

/** What a caller swaps while the app runs: the vault's placeholders, a skill's repairs, policy and baseline. */
export interface RunTimeSwaps {
  templateAugmenter: TemplateAugmenter | null;
  repairHandler: RepairHandler | null;
  baselineVerdicts: Record<string, StepVerdict["verdict"]> | null;
  policyOverride: VerificationPolicy | null;
}
