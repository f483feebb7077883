// Small Private Workspace records and pages for tests of the code that routes steps into them.

import { surfaceIdFor } from "../workspaces/bridgeAccess";
import type { WorkspaceSurface } from "../workspaces/environmentDrivers";
import type { EnvironmentRecord, EnvironmentState } from "../workspaces/environmentRecord";

/** A page of the workspace's browser, titled "Page <target>". */
export function workspacePage(environmentId: string, target: string, nativeWindowId?: string): WorkspaceSurface {
  return {
    surfaceId: surfaceIdFor(environmentId, target),
    environmentId,
    driverId: "cdp-browser",
    title: `Page ${target}`,
    ...(nativeWindowId ? { nativeWindowId } : {}),
  };
}

/** A browser workspace named "Work <id>". */
export function workspaceRecord(id: string, state: EnvironmentState = "ready", lastError?: string): EnvironmentRecord {
  return {
    schemaVersion: 1,
    environmentId: id,
    name: `Work ${id}`,
    tier: "browser",
    persistence: "persistent",
    driverId: "cdp-browser",
    state,
    rootPath: "/w",
    networkPolicy: { internet: "unsupported", localNetwork: "unsupported" },
    bridgePolicy: { default: "ask", grants: [] },
    accountRefs: [],
    createdAt: "",
    updatedAt: "",
    ...(lastError ? { lastError } : {}),
  };
}
