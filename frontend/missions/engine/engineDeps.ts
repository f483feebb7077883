// The engine's collaborators that live beside it: the execution router (host or workspace driver
// for one attempt), the plan preparation before a run, and the artifact writer. The engine is
// given them; tests give it fakes.

import type { JsonObject, MissionPhase, MissionStep, MultiWindowMissionPlan, PhaseOutput } from "../../plan/planTypes";
import type { DispatchResult } from "../../plan/run";
import type { Actor } from "../../desktop/dispatchGate";
import type { RunWindows } from "./windowIdPreparation";

export interface RouterContext {
  plan: MultiWindowMissionPlan;
  phase: MissionPhase;
  /** The run id. */
  missionId: string;
  hostDispatch: (action: string, params: JsonObject) => Promise<DispatchResult>;
  /** Who the step's inputs are for; someone else's are judged just before each goes out. */
  actor: Actor;
  log: (message: string) => void;
}

export interface StepRouter {
  /** One attempt of an ordinary action on the host or in the step's workspace; never throws. */
  executeStep(step: MissionStep, context: RouterContext): Promise<DispatchResult>;
  /** Restores the runtime-repair budget of one mission, or of all without an id. */
  resetRepairBudget(missionId?: string): void;
}

export interface WorkspacePreparationResult {
  ok: boolean;
  /** The workspace ids the plan names, each once. */
  environments: string[];
  /** Steps bound to a live page of their workspace. */
  rebound: number;
  error?: string;
}

export interface PlanPreparation {
  /** Starts the workspaces the plan names and binds their steps to live pages (changes the plan). */
  prepareWorkspaces(plan: MultiWindowMissionPlan, log: (message: string) => void): Promise<WorkspacePreparationResult>;
  /** The run's window ids for the plan's steps and each host step's program, leaving the plan as it is. */
  prepareWindowIds(plan: MultiWindowMissionPlan, log: (message: string) => void): Promise<RunWindows | void>;
}

export interface ArtifactOrigin {
  scope: "host" | "environment";
  environmentId?: string;
  driverId: string;
}

export interface NamedArtifactRequest {
  workflowId: string;
  phaseId: string;
  storageKey: string;
  content: string;
  sourceApplication?: string;
  origin?: ArtifactOrigin;
}

export interface SavedNamedArtifact {
  /** The written file's full path; null outside the desktop shell (index only). */
  path: string | null;
  fileName: string;
}

export interface ArtifactSink {
  /** Files a phase capture that is evidence, else keeps it in the index only. Never throws. */
  saveArtifactFromPhase(
    planId: string,
    phase: MissionPhase,
    output: PhaseOutput,
    origin: ArtifactOrigin,
  ): Promise<void>;
  /** A save_artifact step. Inside the desktop shell a failed native write throws with its message. */
  saveNamedArtifact(request: NamedArtifactRequest): Promise<SavedNamedArtifact>;
}
