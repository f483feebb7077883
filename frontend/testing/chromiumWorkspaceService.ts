// An environment service whose browser driver runs a real Chromium through the command host: for
// the integration suites and benchmarks that drive a workspace end to end. The desktop is left out
// unless the caller lists its windows.

import { browserTimers, sleepOn } from "../common/clock";
import { RunWaitService } from "../plan/runWaitService";
import { invoke, isDesktopShellRuntime } from "../shell/native";
import type { CdpBrowserService } from "../workspaces/cdpClient";
import type { BrowserDriverDeps } from "../workspaces/drivers/browserDriverRuntime";
import { BrowserEnvironmentDriver } from "../workspaces/drivers/browserEnvironmentDriver";
import { EnvironmentDriverRegistry } from "../workspaces/environmentDrivers";
import { HalyxEnvironmentService } from "../workspaces/environmentService";

export interface ChromiumWorkspaceOptions {
  storage: Storage;
  cdp: CdpBrowserService;
  /** Called with the arguments of each browser launch. */
  onLaunch?: (args: Record<string, unknown> | undefined) => void;
  /** The native windows the driver looks the browser's window up in; none by default. */
  windows?: Pick<BrowserDriverDeps, "refreshNativeWindows" | "nativeWindows">;
}

export function chromiumWorkspaceService(options: ChromiumWorkspaceOptions): HalyxEnvironmentService {
  const registry = new EnvironmentDriverRegistry();
  let service: HalyxEnvironmentService | null = null;
  registry.register(
    new BrowserEnvironmentDriver({
      isShell: isDesktopShellRuntime,
      isWindows: () => true,
      invoke: async <T>(cmd: string, args?: Record<string, unknown>) => {
        if (cmd === "environment_launch_browser") options.onLaunch?.(args);
        return invoke<T>(cmd, args ?? {});
      },
      refreshNativeWindows: options.windows?.refreshNativeWindows ?? (async () => undefined),
      nativeWindows: options.windows?.nativeWindows ?? (() => []),
      registerSessions: () => undefined,
      unregisterSessions: () => undefined,
      upsertLocation: () => undefined,
      removeLocations: () => undefined,
      runWait: new RunWaitService({ now: () => Date.now(), ...browserTimers }, { error: () => undefined }),
      sleep: sleepOn(browserTimers),
      now: () => Date.now(),
      get environments() {
        return service!;
      },
      cdp: options.cdp,
    }),
  );
  service = new HalyxEnvironmentService({ storage: () => options.storage, drivers: registry, now: () => Date.now() });
  return service;
}
