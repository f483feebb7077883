// The Private Workspaces area: DevTools over the webview's own WebSocket, the environment drivers
// and the environment service, the pages captures read, the workspace files with the planner's
// view of a workspace, and its start-up hook.

import { browserTimers, systemClock } from "../../common/clock";
import { pageStorage } from "../../common/pageStorage";
import type { WiringHooks } from "../../frame/startupWiring";
import { invoke, isDesktopShellRuntime } from "../../shell/native";
import { CdpBrowserService, type WebSocketLike, httpGetJson, openWebSocket } from "../../workspaces/cdpClient";
import { workspaceCaptureSurfaces } from "../../workspaces/captureSurfaces";
import { EnvironmentDriverRegistry, registerEnvironmentDrivers } from "../../workspaces/environmentDrivers";
import { HalyxEnvironmentService } from "../../workspaces/environmentService";
import { plannerWorkspaces } from "../../workspaces/plannerWorkspace";
import { MemoryWorkspaceFileStore, NativeWorkspaceFileStore } from "../../workspaces/workspaceFiles";
import { WorkspaceFileService } from "../../workspaces/workspaceFileService";
import { environmentReconcileHook } from "../../workspaces/workspaceWiring";

export function composeWorkspaces() {
  /** DevTools over the webview's own WebSocket; JSON endpoints through the shell's loopback fetch. */
  const cdpBrowserService = new CdpBrowserService(
    {
      openSocket: (url) => openWebSocket(url, (target) => new WebSocket(target) as unknown as WebSocketLike),
      getJson: (url) =>
        httpGetJson(url, {
          isShell: isDesktopShellRuntime,
          invoke: (cmd, args) => invoke(cmd, args),
          fetch: (target) => globalThis.fetch(target),
        }),
    },
    browserTimers,
  );

  const environmentDriverRegistry = new EnvironmentDriverRegistry();
  registerEnvironmentDrivers(environmentDriverRegistry, []);

  const halyxEnvironmentService = new HalyxEnvironmentService({
    storage: pageStorage,
    drivers: environmentDriverRegistry,
    now: systemClock.now,
    timers: browserTimers,
  });

  /** The pages a workspace step's capture reads, through each page's own driver. */
  const captureSurfaces = workspaceCaptureSurfaces({
    environments: halyxEnvironmentService,
    drivers: environmentDriverRegistry,
  });

  /** The workspace's own folder in the desktop shell; in a plain browser, files in memory under the same rules. */
  const workspaceFileService = new WorkspaceFileService({
    store: isDesktopShellRuntime()
      ? new NativeWorkspaceFileStore({ invoke: (cmd, args) => invoke(cmd, args) })
      : new MemoryWorkspaceFileStore(systemClock),
    clock: systemClock,
  });
  const plannerWorkspaceSource = plannerWorkspaces({
    environments: halyxEnvironmentService,
    files: workspaceFileService,
    clock: systemClock,
  });

  const wiring: WiringHooks = { environmentReconcile: environmentReconcileHook(halyxEnvironmentService) };

  return {
    cdpBrowserService,
    environmentDriverRegistry,
    halyxEnvironmentService,
    captureSurfaces,
    workspaceFileService,
    plannerWorkspaceSource,
    wiring,
  };
}

export type WorkspacesArea = ReturnType<typeof composeWorkspaces>;
