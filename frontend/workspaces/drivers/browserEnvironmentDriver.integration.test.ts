// The browser driver over a real Chromium through the command host: create, start to "ready" with
// one page, adoption by a fresh driver without a second launch, a download landing in the
// workspace, stop and delete.

import { existsSync, readFileSync, readdirSync } from "node:fs";
import { type Server, createServer } from "node:http";
import { createServer as createTcpServer } from "node:net";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { browserTimers, sleepOn } from "../../common/clock";
import { RunWaitService } from "../../plan/runWaitService";
import { invoke, isDesktopShellRuntime } from "../../shell/native";
import { pollUntil, testCdpBrowserService } from "../../testing/chromiumFixture";
import { type CmdhostDoor, startCmdhost } from "../../testing/cmdhostDoor";
import { MemoryStorage } from "../../testing/fakeNative";
import type { CdpBrowserService } from "../cdpClient";
import { EnvironmentDriverRegistry } from "../environmentDrivers";
import { HalyxEnvironmentService } from "../environmentService";
import { BrowserEnvironmentDriver } from "./browserEnvironmentDriver";

describe("the browser driver over a real Chromium", () => {
  let door: CmdhostDoor;
  let uninstall: () => void;
  let cdp: CdpBrowserService;
  let server: Server;
  let pageUrl = "";
  const storage = new MemoryStorage();
  const launches: unknown[] = [];
  const pids = new Set<number>();

  const newService = () => {
    const registry = new EnvironmentDriverRegistry();
    let service: HalyxEnvironmentService | null = null;
    registry.register(
      new BrowserEnvironmentDriver({
        isShell: isDesktopShellRuntime,
        isWindows: () => true,
        invoke: async <T>(cmd: string, args?: Record<string, unknown>) => {
          if (cmd === "environment_launch_browser") launches.push(args);
          return invoke<T>(cmd, args ?? {});
        },
        refreshNativeWindows: async () => undefined,
        nativeWindows: () => [],
        registerSessions: vi.fn(),
        unregisterSessions: vi.fn(),
        upsertLocation: vi.fn(),
        removeLocations: vi.fn(),
        runWait: new RunWaitService({ now: () => Date.now(), ...browserTimers }, { error: () => undefined }),
        sleep: sleepOn(browserTimers),
        now: () => Date.now(),
        get environments() {
          return service!;
        },
        cdp,
      }),
    );
    service = new HalyxEnvironmentService({ storage: () => storage, drivers: registry, now: () => Date.now() });
    return service;
  };

  beforeAll(async () => {
    door = await startCmdhost({ env: { HALYX_TEST_BROWSER_NO_SANDBOX: "1" } });
    uninstall = door.install();
    cdp = testCdpBrowserService();
    server = createServer((request, response) => {
      if (request.url === "/report.csv") {
        response.writeHead(200, {
          "content-type": "text/csv",
          "content-disposition": 'attachment; filename="report.csv"',
        });
        response.end("a,b\n1,2\n");
        return;
      }
      response.writeHead(200, { "content-type": "text/html" });
      response.end('<title>Shop</title><h1>Headline</h1><a href="/report.csv">Get report</a>');
    });
    await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", () => resolve()));
    const address = server.address();
    pageUrl = `http://127.0.0.1:${typeof address === "object" && address ? address.port : 0}/`;
  }, 30000);

  afterAll(async () => {
    for (const pid of pids) await invoke("environment_stop_browser", { pid }).catch(() => undefined);
    await new Promise<void>((resolve) => server?.close(() => resolve()));
    uninstall?.();
    await door?.stop();
  }, 60000);

  it("starts to ready with one page, is adopted by a fresh driver, keeps downloads in the workspace, stops and deletes", async () => {
    const service = newService();
    const { environmentId: id, rootPath } = await service.create({ name: "Research" });
    const meta = JSON.parse(readFileSync(join(rootPath, "environment.json"), "utf8"));
    expect(meta.bridgePolicy.grants).toBe(0);

    // A program listening on the workspace port without DevTools: the start moves on.
    const heldPort = service.require(id).cdpPort!;
    const holder = createTcpServer();
    await new Promise<void>((resolve) => {
      holder.once("error", () => resolve());
      holder.listen(heldPort, "127.0.0.1", () => resolve());
    });
    const session = await service.start(id).finally(() => holder.close());
    expect(session.cdpPort).not.toBe(heldPort);
    pids.add(session.processId!);
    expect(service.get(id)?.state).toBe("ready");
    expect(session.surfaces).toHaveLength(1);
    expect(session.surfaces[0].surfaceId).toMatch(new RegExp(`^environment:${id}:surface:[0-9A-F]+$`));
    expect(session.probe).toMatchObject({
      backgroundInput: "supported_page_content",
      downloadRedirect: "supported_page_content",
    });
    expect(launches).toHaveLength(1);

    // A fresh driver and service over the same storage adopt the running browser.
    const restarted = newService();
    await restarted.reconcileAll();
    expect(restarted.get(id)?.state).toBe("ready");
    const [surface] = restarted.getSurfaces(id);
    expect(launches).toHaveLength(1);

    const driver = restarted.driverFor(restarted.require(id));
    expect(await driver.execute(surface, "navigate", { url: pageUrl })).toMatchObject({ success: true });
    expect(await driver.execute(surface, "click", { target: "Get report" })).toMatchObject({ success: true });
    const downloads = join(rootPath, "downloads");
    expect(await pollUntil(async () => existsSync(join(downloads, "report.csv")), 15000)).toBe(true);
    expect(readdirSync(downloads)).toContain("report.csv");

    await restarted.stop(id);
    expect(
      await pollUntil(async () => !(await invoke<boolean>("environment_process_alive", { pid: session.processId }))),
    ).toBe(true);
    await restarted.delete(id);
    expect(existsSync(rootPath)).toBe(false);
  }, 120000);
});
