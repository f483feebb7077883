// The environment service over a real Chromium: a small driver launches the workspace browser
// through the command host and reads its pages with the DevTools client.

import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { invoke } from "../shell/native";
import {
  freeLoopbackPort,
  launchWorkspaceBrowser,
  stopBrowser,
  testCdpBrowserService,
} from "../testing/chromiumFixture";
import { useCmdhost } from "../testing/cmdhostSession";
import { MemoryStorage } from "../testing/fakeNative";
import { surfaceIdFor } from "./bridgeAccess";
import type { CdpBrowserService } from "./cdpClient";
import {
  type EnvironmentDriver,
  EnvironmentDriverRegistry,
  type EnvironmentInspection,
  type RuntimeSession,
  type WorkspaceSurface,
} from "./environmentDrivers";
import type { EnvironmentRecord } from "./environmentRecord";
import { HalyxEnvironmentService } from "./environmentService";

/** Just enough of a browser driver: create the root, launch, find the pid, read the pages, stop. */
function testBrowserDriver(cdp: CdpBrowserService): EnvironmentDriver {
  const surfacesOf = async (record: EnvironmentRecord, port: number): Promise<WorkspaceSurface[]> =>
    (await cdp.listPageTargets(port)).map((target) => ({
      surfaceId: surfaceIdFor(record.environmentId, target.id),
      environmentId: record.environmentId,
      driverId: "cdp-browser",
      title: target.title || target.url || "Workspace page",
      url: target.url,
      cdpTargetId: target.id,
      cdpPort: port,
    }));
  const pidOf = (record: EnvironmentRecord) =>
    invoke<number | null>("environment_find_browser_pid", { environmentId: record.environmentId });
  return {
    id: "cdp-browser",
    tier: "browser",
    supportedActions: new Set(),
    probeHost: async () => ({
      available: true,
      capabilities: {} as never,
      browsers: [{ processName: "chromium" }],
      probedAt: Date.now(),
    }),
    create: (record) => invoke("environment_create_root", { environmentId: record.environmentId }),
    async start(record): Promise<RuntimeSession> {
      // A port of our own: other suites on this machine may hold the workspace range.
      const launched = await launchWorkspaceBrowser(cdp, record.environmentId, await freeLoopbackPort());
      return {
        environmentId: record.environmentId,
        driverId: "cdp-browser",
        startedAt: Date.now(),
        cdpPort: launched.port,
        processId: launched.pid,
        surfaces: await surfacesOf(record, launched.port),
      };
    },
    async stop(record) {
      const pid = await pidOf(record);
      if (pid !== null) await stopBrowser(pid);
    },
    async inspect(record): Promise<EnvironmentInspection> {
      const port = record.cdpPort ?? 0;
      if (!(await cdp.browserAnswers(port)))
        return { state: "stopped", detail: "browser gone", surfaces: [], browserAlive: false };
      return { state: "ready", surfaces: await surfacesOf(record, port), browserAlive: true };
    },
    reset: async () => undefined,
    delete: (record) => invoke("environment_delete_root", { environmentId: record.environmentId }),
    execute: async () => ({ success: false }),
  };
}

describe("the environment service over a real Chromium", () => {
  useCmdhost({ env: { HALYX_TEST_BROWSER_NO_SANDBOX: "1" } });
  let cdp: CdpBrowserService;
  const storage = new MemoryStorage();
  const pids = new Set<number>();

  const newService = () => {
    const drivers = new EnvironmentDriverRegistry();
    drivers.register(testBrowserDriver(cdp));
    return new HalyxEnvironmentService({ storage: () => storage, drivers, now: () => Date.now() });
  };

  beforeAll(async () => {
    cdp = testCdpBrowserService();
  }, 30000);

  afterAll(async () => {
    for (const pid of pids) expect(await stopBrowser(pid)).toBe(true);
  }, 60000);

  it("starts, notices a browser closed from outside, and re-adopts a live one after a restart", async () => {
    const service = newService();
    const { environmentId: id } = await service.create({ name: "Research" });
    const session = await service.start(id);
    pids.add(session.processId!);
    expect(service.get(id)).toMatchObject({ state: "ready", browserPid: session.processId, cdpPort: session.cdpPort });
    expect(session.surfaces).toHaveLength(1);

    // The user closes the browser: the next health pass finds it gone.
    expect(await stopBrowser(session.processId!)).toBe(true);
    await service.checkHealthAll();
    expect(service.get(id)?.state).toBe("stopped");
    expect(service.get(id)).not.toHaveProperty("browserPid");
    expect(service.listAudit(id, 1)).toMatchObject([{ type: "browser_closed", payload: { detail: "browser gone" } }]);

    // Started again, then the application restarts while the browser runs on.
    const again = await service.start(id);
    pids.add(again.processId!);
    const restarted = newService();
    expect(restarted.get(id)?.state).toBe("stopped");
    await restarted.reconcileAll();
    expect(restarted.get(id)).toMatchObject({ state: "ready", browserPid: again.processId });
    expect(restarted.listAudit(id, 1)).toMatchObject([{ type: "readopted", payload: { surfaces: 1 } }]);
    expect(restarted.getSurfaces(id)[0].surfaceId).toMatch(new RegExp(`^environment:${id}:surface:`));

    await restarted.stop(id);
    expect(await invoke("environment_process_alive", { pid: again.processId })).toBe(false);
    expect(restarted.get(id)?.state).toBe("stopped");
  }, 90000);
});
