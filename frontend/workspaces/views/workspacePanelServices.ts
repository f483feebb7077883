// What the Workspaces panel is given: the environment service, the driver registry its probes go
// through, the workspace files, and the shell's folder opener. The composition builds the app's
// record; tests build theirs from fakes over the same services.

import type { EnvironmentDriverRegistry } from "../environmentDrivers";
import type { HalyxEnvironmentService } from "../environmentService";
import type { WorkspaceFileService } from "../workspaceFileService";

export type PanelEnvironments = Pick<
  HalyxEnvironmentService,
  | "subscribe"
  | "list"
  | "get"
  | "getActiveTarget"
  | "setActiveTarget"
  | "reconcileAll"
  | "create"
  | "start"
  | "stop"
  | "recover"
  | "reset"
  | "delete"
  | "inspect"
  | "driverFor"
  | "findSurface"
  | "listAudit"
  | "setBridgeDefault"
  | "revokeGrant"
  | "addAccount"
  | "removeAccount"
>;

export type PanelFiles = Pick<WorkspaceFileService, "subscribe" | "listFiles" | "hydrate" | "listContext">;

export interface WorkspacePanelServices {
  environments: PanelEnvironments;
  drivers: Pick<EnvironmentDriverRegistry, "forTier" | "get">;
  files: PanelFiles;
  /** Opens a workspace folder (or one of its sub-folders) in Explorer. */
  openFolder: (environmentId: string, sub: string) => Promise<unknown>;
  isShell: () => boolean;
  now: () => number;
}
