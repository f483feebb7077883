// The Private Workspaces area: DevTools over the webview's own WebSocket, the environment drivers
// and the environment service, and its start-up hook.

import { browserTimers, systemClock } from "../../common/clock";
import { pageStorage } from "../../common/pageStorage";
import type { WiringHooks } from "../../frame/startupWiring";
import { invoke, isDesktopShellRuntime } from "../../shell/native";
import { CdpBrowserService, type WebSocketLike, httpGetJson, openWebSocket } from "../../workspaces/cdpClient";
import { EnvironmentDriverRegistry, registerEnvironmentDrivers } from "../../workspaces/environmentDrivers";
import { HalyxEnvironmentService } from "../../workspaces/environmentService";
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

  const wiring: WiringHooks = { environmentReconcile: environmentReconcileHook(halyxEnvironmentService) };

  return { cdpBrowserService, environmentDriverRegistry, halyxEnvironmentService, wiring };
}

export type WorkspacesArea = ReturnType<typeof composeWorkspaces>;
