// How the rest of the app reaches the workspaces: the frame's start-up hook, the palette's view of
// the workspaces, and desktop automation's DevTools access to a browser the user started.

import type { CdpBrowserService as DesktopCdpAccess, CdpSession } from "../desktop/desktopAutomationService";
import type { ExecutionTarget } from "../plan/planTypes";
import type { CdpBrowserService } from "./cdpClient";
import type { EnvironmentRecord } from "./environmentRecord";

interface ReconcilingService {
  reconcileAll(): Promise<void>;
  startHealthMonitor(): () => void;
}

/** Re-adopts the workspaces that survived a restart, then watches their health; answers the monitor's stop. */
export function environmentReconcileHook(service: ReconcilingService): () => Promise<() => void> {
  return async () => {
    try {
      await service.reconcileAll();
    } catch {
      // a workspace that cannot be inspected stays as loaded; the monitor still starts
    }
    return service.startHealthMonitor();
  };
}

/** The part of the environment service the command palette uses. */
export interface WorkspacePaletteSource {
  list(): Pick<EnvironmentRecord, "environmentId" | "name" | "state">[];
  subscribe(listener: () => void): () => void;
  start(id: string): Promise<unknown>;
  stop(id: string): Promise<unknown>;
  setActiveTarget(target: ExecutionTarget): void;
}

/** Desktop automation's page access: a session on the tab shown in the window of that title. */
export function desktopDevToolsAccess(cdp: Pick<CdpBrowserService, "sessionForWindow">): DesktopCdpAccess {
  return {
    async sessionForWindow(title: string, port: number): Promise<CdpSession | null> {
      const session = await cdp.sessionForWindow(port, title);
      if (!session) return null;
      return {
        navigate: (url) => session.navigate(url),
        pageText: async () => {
          const [text, url] = [await session.innerText(), await session.currentUrl()];
          return text === null ? null : { text, url: url ?? "" };
        },
        close: async () => session.close(),
      };
    },
  };
}
