// A real Chromium for integration suites: a workspace root and browser launched through the
// command host (the native launch, on a free loopback port), the DevTools client bound to it, and a
// stop that checks the process is gone. Waits are bounded; each polls a real process.

import { createServer } from "node:net";
import { invoke } from "../shell/native";
import { CdpBrowserService, httpGetJson } from "../workspaces/cdpClient";
import { isDesktopShellRuntime } from "../shell/native";
import type { CdpSocket } from "../workspaces/cdpPageSession";
import { openWsSocket } from "./cdpPeer";

export const CHROMIUM_PATH = "/usr/bin/chromium";
const BROWSER_WAIT_MS = 20000;
const POLL_MS = 100;

/**
 * The DevTools client the suites use: JSON through the command host, sockets through `ws` with our
 * Origin (or through `openSocket`, which may wrap that).
 */
export function testCdpBrowserService(
  openSocket: (url: string) => Promise<CdpSocket> = (url) => openWsSocket(url),
): CdpBrowserService {
  return new CdpBrowserService({
    openSocket,
    getJson: (url) =>
      httpGetJson(url, {
        isShell: isDesktopShellRuntime,
        invoke: (cmd, args) => invoke(cmd, args),
        fetch: (target) => globalThis.fetch(target),
      }),
  });
}

/** A port that was free a moment ago on 127.0.0.1. */
export function freeLoopbackPort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      const port = typeof address === "object" && address !== null ? address.port : 0;
      server.close(() => resolve(port));
    });
  });
}

/** Polls `check` every 100 ms until it is true or `deadlineMs` passed; answers the last result. */
export async function pollUntil(check: () => Promise<boolean>, deadlineMs = BROWSER_WAIT_MS): Promise<boolean> {
  // The monotonic clock: a step of the wall clock must not end the wait early.
  const end = performance.now() + deadlineMs;
  for (;;) {
    if (await check()) return true;
    if (performance.now() > end) return false;
    await new Promise((resolve) => setTimeout(resolve, POLL_MS));
  }
}

export interface WorkspaceRootPaths {
  rootPath: string;
  browserProfilePath: string;
  downloadsPath: string;
  filesPath: string;
}

export interface LaunchedBrowser {
  environmentId: string;
  port: number;
  pid: number;
  paths: WorkspaceRootPaths;
}

/** Creates the workspace root and launches Chromium on its profile; resolves once DevTools answers. */
export async function launchWorkspaceBrowser(
  cdp: CdpBrowserService,
  environmentId: string,
  port?: number,
): Promise<LaunchedBrowser> {
  const paths = await invoke<WorkspaceRootPaths>("environment_create_root", { environmentId });
  const cdpPort = port ?? (await freeLoopbackPort());
  const launched = await invoke<{ pid: number; exitedEarly: boolean }>("environment_launch_browser", {
    environmentId,
    browserPath: CHROMIUM_PATH,
    cdpPort,
  });
  if (launched.exitedEarly) throw new Error(`chromium exited at once: ${JSON.stringify(launched)}`);
  if (!(await pollUntil(() => cdp.browserAnswers(cdpPort))))
    throw new Error(`chromium gave no DevTools answer on ${cdpPort}`);
  return { environmentId, port: cdpPort, pid: launched.pid, paths };
}

/** Stops the browser tree; answers whether the process is gone afterwards. */
export async function stopBrowser(pid: number): Promise<boolean> {
  await invoke("environment_stop_browser", { pid });
  return pollUntil(async () => !(await invoke<boolean>("environment_process_alive", { pid })));
}
