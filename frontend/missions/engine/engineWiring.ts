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
import type { DispatchGate, DispatchOptions } from "../../desktop/dispatchGate";
import { inertVerification, type EngineVerification } from "./verificationPort";

export type HostDispatcher = (action: string, params: JsonObject, options?: DispatchOptions) => Promise<DispatchResult>;

/**
 * The dispatch gate of one step: what judges each input the dispatch is about to send (an agent's
 * run), or none (the user's own runs). `template` is the step as the plan holds it.
 */
export type StepDispatchGate = (request: {
  planId: string;
  step: MissionStep;
  template?: MissionStep;
}) => DispatchGate | undefined;

export const noDispatchGate: StepDispatchGate = () => undefined;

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
  /** The gate each step's dispatch runs its inputs past (an agent's run); none by default. */
  dispatchGate?: StepDispatchGate;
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
    dispatchGate: deps.dispatchGate ?? noDispatchGate,
    reportError: deps.reportError ?? ((message, error) => console.error(message, error)),
  };
}

function desktopDispatch(desktop: HostDesktop): HostDispatcher {
  return async (action, params, options) => {
    const result = await desktop.executeAction(action, params, options);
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
