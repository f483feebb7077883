// The engine's ports to the Private Workspaces side: the environment service, the workspace run
// context (files and captures of a run), the host-access rules and the driver registry. Each has an
// inert default, so an engine without workspaces runs host plans and refuses workspace targets.

import * as bridgeAccess from "../../workspaces/bridgeAccess";
import type { EnvironmentDriverRegistry, RecoveryResult } from "../../workspaces/environmentDrivers";
import type { HalyxEnvironmentService } from "../../workspaces/environmentService";
import type { PhaseOutput } from "../../plan/planTypes";

/** The environment service as the engine and the router use it. */
export type EnvironmentPort = Pick<
  HalyxEnvironmentService,
  | "get"
  | "isReady"
  | "getSurfaces"
  | "findSurface"
  | "ensureStarted"
  | "refreshSurfaces"
  | "recover"
  | "setBusy"
  | "appendAudit"
  | "addGrant"
  | "replaceGrants"
  | "recordReceipt"
  | "pruneMissionGrants"
>;

function noWorkspace(id: string): Error {
  return new Error(`environment_not_found: ${id}`);
}

/** No workspaces: every lookup finds none, every operation on one fails. */
export const inertEnvironments: EnvironmentPort = {
  get: () => null,
  isReady: () => false,
  getSurfaces: () => [],
  findSurface: () => undefined,
  ensureStarted: async (id) => Promise.reject(noWorkspace(id)),
  refreshSurfaces: async () => [],
  recover: (id): Promise<RecoveryResult> => Promise.reject(noWorkspace(id)),
  setBusy: () => undefined,
  appendAudit: () => undefined,
  addGrant: (id) => {
    throw noWorkspace(id);
  },
  replaceGrants: () => undefined,
  recordReceipt: () => undefined,
  pruneMissionGrants: () => undefined,
};

export interface WorkspaceFileWrite {
  path: string;
  relativePath: string;
  bytes?: number;
}

export interface WorkspaceFileRead {
  relativePath: string;
  text: string;
  bytes: number;
  truncated: boolean;
}

export interface WorkspaceFileEntry {
  relativePath: string;
  size: number;
  [key: string]: unknown;
}

export interface RunCaptureContext {
  planId: string;
  phaseId?: string;
  stepId?: string;
  source: string;
}

export interface RunContextSummary {
  entries: number;
  artifacts: number;
  downloads: number;
  manifestPath: string;
}

/** The workspace files and run context: what a workspace mission keeps in its workspace. */
export interface RunContextPort {
  writeFile(environmentId: string, path: string, text: string): Promise<WorkspaceFileWrite>;
  readFile(environmentId: string, path: string, maxBytes?: number): Promise<WorkspaceFileRead>;
  listFiles(environmentId: string, sub?: string): Promise<WorkspaceFileEntry[]>;
  formatFileList(rows: WorkspaceFileEntry[]): string;
  /** The saved values of the workspace as the `workspace` placeholder source, or {}. */
  asTemplateOutputs(environmentId: string): Record<string, PhaseOutput>;
  /** Loads the saved context; answers the number of saved keys. */
  hydrate(environmentId: string): Promise<number>;
  beginRun(environmentId: string, run: { missionId: string; planId: string; goal: string }): Promise<void>;
  finishRun(environmentId: string, missionId: string, outcome: string): Promise<RunContextSummary | null>;
  recordCapture(
    environmentId: string,
    missionId: string,
    key: string,
    output: PhaseOutput,
    context: RunCaptureContext,
  ): Promise<{ path: string; chars: number } | null>;
  recordExistingFile(
    environmentId: string,
    missionId: string,
    key: string,
    path: string,
    text: string,
    context: RunCaptureContext,
  ): Promise<unknown>;
  recordArtifact(
    environmentId: string,
    missionId: string,
    name: string,
    text: string,
    context: RunCaptureContext,
  ): Promise<WorkspaceFileWrite | null>;
}

const NO_WORKSPACE_FILES = "workspace files are not available in this build";

export const inertRunContext: RunContextPort = {
  writeFile: async () => Promise.reject(new Error(NO_WORKSPACE_FILES)),
  readFile: async () => Promise.reject(new Error(NO_WORKSPACE_FILES)),
  listFiles: async () => Promise.reject(new Error(NO_WORKSPACE_FILES)),
  formatFileList: (rows) => rows.map((row) => `${row.relativePath} (${row.size} bytes)`).join("\n"),
  asTemplateOutputs: () => ({}),
  hydrate: async () => Promise.reject(new Error(NO_WORKSPACE_FILES)),
  beginRun: async () => Promise.reject(new Error(NO_WORKSPACE_FILES)),
  finishRun: async () => null,
  recordCapture: async () => null,
  recordExistingFile: async () => null,
  recordArtifact: async () => null,
};

/** Target resolution, bridge requests, grants and receipts. */
export type HostAccessPort = Pick<
  typeof bridgeAccess,
  | "resolveExecutionTarget"
  | "parseBridgeRequest"
  | "decideBridgeAccess"
  | "createGrant"
  | "consumeGrant"
  | "pruneGrants"
  | "createReceipt"
  | "hostFileCallArgs"
>;

/** Targets resolve as usual; no request is ever understood, so no host resource is ever reached. */
export const inertHostAccess: HostAccessPort = {
  ...bridgeAccess,
  parseBridgeRequest: () => null,
  decideBridgeAccess: () => ({ kind: "denied", reason: "environment_bridge_denied: host access is not configured." }),
  hostFileCallArgs: () => null,
};

/** The real module, for the composition root. */
export const hostAccessFunctions: HostAccessPort = bridgeAccess;

export type DriverRegistryPort = Pick<EnvironmentDriverRegistry, "get" | "list">;

export const inertDriverRegistry: DriverRegistryPort = {
  get: () => undefined,
  list: () => [],
};
