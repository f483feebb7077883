// The Private Workspaces area: DevTools over the webview's own WebSocket, the environment drivers
// (the browser driver built on its first call) and the environment service, the pages captures read, the workspace files with the planner's
// view of a workspace, and its start-up hook.

import { browserTimers, sleepOn, systemClock } from "../../common/clock";
import { lazyArea } from "../../common/lazyArea";
import type { Actor } from "../../desktop/dispatchGate";
import { pageStorage } from "../../common/pageStorage";
import type { WiringHooks } from "../../frame/startupWiring";
import { invoke, isDesktopShellRuntime, isDesktopShellWindows } from "../../shell/native";
import { CdpBrowserService, type WebSocketLike, httpGetJson, openWebSocket } from "../../workspaces/cdpClient";
import { workspaceCaptureSurfaces } from "../../workspaces/captureSurfaces";
import { LazyBrowserDriver } from "../../workspaces/drivers/lazyBrowserDriver";
import { WebComputeDriver } from "../../workspaces/drivers/webComputeDriver";
import type { ComputeSandbox } from "../../workspaces/drivers/webComputeRun";
import { IndexedDbComputeStateStore } from "../../workspaces/drivers/webComputeState";
import { WindowsNativeDriver } from "../../workspaces/drivers/windowsNativeDriver";
import { EnvironmentDriverRegistry, registerEnvironmentDrivers } from "../../workspaces/environmentDrivers";
import { HalyxEnvironmentService } from "../../workspaces/environmentService";
import { plannerWorkspaces } from "../../workspaces/plannerWorkspace";
import { MemoryWorkspaceFileStore, NativeWorkspaceFileStore } from "../../workspaces/workspaceFiles";
import { WorkspaceFileService } from "../../workspaces/workspaceFileService";
import type { WorkspacePanelServices } from "../../workspaces/views/workspacePanelServices";
import { environmentReconcileHook } from "../../workspaces/workspaceWiring";
import type { DesktopArea } from "./desktop";

export interface WorkspacesNeeds {
  /** The desktop area, built after this one (it reads the workspaces' pages); read only when a driver acts. */
  desktop: () => Pick<DesktopArea, "desktopAutomationService" | "desktopWorldModelService" | "runWaitService">;
}

/** The page's side of compute runs (the sandbox and echo workers), a chunk loaded at first use. */
const loadComputeRunner = () => import("../../workspaces/drivers/webComputeRunner");

export function composeWorkspaces({ desktop }: WorkspacesNeeds) {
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

  // The driver and the service reach each other through this host: the service is built after its drivers.
  // The browser driver is a chunk built on its first call: no workspace, none of it parsed.
  const browserEnvironmentDriver = new LazyBrowserDriver(
    lazyArea(() =>
      import("../../workspaces/drivers/browserEnvironmentDriver").then(
        ({ BrowserEnvironmentDriver }) =>
          new BrowserEnvironmentDriver({
            isShell: isDesktopShellRuntime,
            isWindows: isDesktopShellWindows,
            invoke: (cmd, args) => invoke(cmd, args),
            refreshNativeWindows: () => desktop().desktopAutomationService.refreshNativeWindows(),
            nativeWindows: () => desktop().desktopAutomationService.getNativeWindowsSnapshot(),
            registerSessions: (id, surfaces) =>
              desktop().desktopAutomationService.registerEnvironmentSessions(id, surfaces),
            unregisterSessions: (id) => desktop().desktopAutomationService.unregisterEnvironmentSessions(id),
            upsertLocation: (hwnd, title, processName, bounds, environmentId) =>
              void desktop().desktopWorldModelService.upsertLocation(hwnd, title, processName, bounds, {
                scope: "environment",
                environmentId,
              }),
            removeLocations: (id) => void desktop().desktopWorldModelService.removeEnvironmentLocations(id),
            get runWait() {
              return desktop().runWaitService;
            },
            sleep: sleepOn(browserTimers),
            now: systemClock.now,
            get environments() {
              return halyxEnvironmentService;
            },
            cdp: cdpBrowserService,
          }),
      ),
    ),
  );

  const windowsNativeDriver = new WindowsNativeDriver({
    isShell: isDesktopShellRuntime,
    isWindows: isDesktopShellWindows,
    now: systemClock.now,
    get desktop() {
      const service = desktop().desktopAutomationService;
      return {
        hasHostSession: (windowId: string) =>
          service.getHostSessionsSync().some((session) => session.target_window_id === windowId),
        refreshNativeWindows: () => service.refreshNativeWindows(),
        ensureSessionForWindowId: (windowId: string) => service.ensureSessionForWindowId(windowId),
        stopSession: (windowId: string) => service.stopSession(windowId),
        executeAction: (action: string, params: Record<string, unknown>, actor: Actor) =>
          service.executeAction(action, params, actor),
      };
    },
  });

  let takeSandbox: Promise<() => ComputeSandbox> | null = null;
  const webComputeDriver = new WebComputeDriver({
    now: systemClock.now,
    timers: browserTimers,
    probe: () => loadComputeRunner().then((runner) => runner.probePageCompute()),
    workersAvailable: () => typeof Worker === "function",
    spawn: async () => (await (takeSandbox ??= loadComputeRunner().then((runner) => runner.warmSandboxes())))(),
    states: new IndexedDbComputeStateStore(() => globalThis.indexedDB),
    get runWait() {
      return desktop().runWaitService;
    },
  });

  const environmentDriverRegistry = new EnvironmentDriverRegistry();
  registerEnvironmentDrivers(environmentDriverRegistry, [
    browserEnvironmentDriver,
    windowsNativeDriver,
    webComputeDriver,
  ]);

  const halyxEnvironmentService: HalyxEnvironmentService = new HalyxEnvironmentService({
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

  /** The Workspaces panel's services; folders open in Explorer through the shell. */
  const workspacePanelServices: WorkspacePanelServices = {
    environments: halyxEnvironmentService,
    drivers: environmentDriverRegistry,
    files: workspaceFileService,
    openFolder: (environmentId, sub) => invoke("environment_open_folder", { environmentId, sub }),
    isShell: isDesktopShellRuntime,
    now: systemClock.now,
  };

  const wiring: WiringHooks = { environmentReconcile: environmentReconcileHook(halyxEnvironmentService) };

  return {
    cdpBrowserService,
    environmentDriverRegistry,
    halyxEnvironmentService,
    captureSurfaces,
    workspaceFileService,
    plannerWorkspaceSource,
    workspacePanelServices,
    wiring,
  };
}

export type WorkspacesArea = ReturnType<typeof composeWorkspaces>;
