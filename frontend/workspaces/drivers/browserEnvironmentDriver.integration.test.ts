// The browser driver over a real Chromium through the command host: create, start to "ready" with
// one page, adoption by a fresh driver without a second launch, a download landing in the
// workspace, stop and delete; page actions on a loopback page, a run's downloads, a foreground
// click through the native-window driver on the browser's simulated window, and a reset that
// keeps the workspace's files.

import { USER } from "../../desktop/dispatchGate";
import { existsSync, readFileSync, readdirSync } from "node:fs";
import { type Server, createServer } from "node:http";
import { createServer as createTcpServer } from "node:net";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { systemClock } from "../../common/clock";
import { DesktopAutomationService } from "../../desktop/desktopAutomationService";
import { RunWaitService } from "../../plan/runWaitService";
import { invoke, isDesktopShellRuntime, loadStore } from "../../shell/native";
import { pollUntil, testCdpBrowserService } from "../../testing/chromiumFixture";
import { chromiumWorkspaceService } from "../../testing/chromiumWorkspaceService";
import { useCmdhost } from "../../testing/cmdhostSession";
import { nativeDesktopDoor } from "../../testing/doorDesktop";
import { MemoryStorage } from "../../testing/fakeNative";
import { DesktopWorldModelService } from "../../worldModel/desktopWorldModelService";
import type { CdpBrowserService } from "../cdpClient";
import { HalyxEnvironmentService } from "../environmentService";
import { NativeWorkspaceFileStore } from "../workspaceFiles";
import { WorkspaceFileService } from "../workspaceFileService";
import { WindowsNativeDriver } from "./windowsNativeDriver";

/** The form page the page actions act on: a field that notes its last key, a tall body, a late title. */
const FORM_PAGE = `<title>Form</title>
<input id="q" onkeydown="document.body.dataset.key = event.key">
<button onclick="document.body.dataset.clicked = 'yes'">Send</button>
<div style="height: 5000px"></div>
<script>setTimeout(() => { document.title = "Form ready"; }, 700);</script>`;

describe("the browser driver over a real Chromium", () => {
  const door = useCmdhost({ env: { HALYX_TEST_BROWSER_NO_SANDBOX: "1" } });
  let cdp: CdpBrowserService;
  let server: Server;
  let pageUrl = "";
  const storage = new MemoryStorage();
  const launches: unknown[] = [];
  const pids = new Set<number>();

  // Waits cost nothing here: the host runs the desktop on a virtual clock.
  const instantTimers = {
    setTimeout: (cb: () => void) => setTimeout(cb, 0),
    clearTimeout: (h: unknown) => clearTimeout(h as never),
  };
  let desktop: DesktopAutomationService;

  /** A service over the shared storage; `withDesktop` lists the simulated desktop's windows to the driver. */
  const newService = (options: { withDesktop?: boolean } = {}) =>
    chromiumWorkspaceService({
      storage,
      cdp,
      onLaunch: (args) => launches.push(args),
      ...(options.withDesktop
        ? {
            windows: {
              refreshNativeWindows: async () => void (await desktop.refreshNativeWindows()),
              nativeWindows: () => desktop.getNativeWindowsSnapshot(),
            },
          }
        : {}),
    });

  beforeAll(async () => {
    cdp = testCdpBrowserService();
    desktop = new DesktopAutomationService({
      door: nativeDesktopDoor,
      clock: systemClock,
      timers: instantTimers,
      runWait: new RunWaitService({ ...systemClock, ...instantTimers }, console),
      world: new DesktopWorldModelService({
        isShell: isDesktopShellRuntime,
        openStore: (path, options) => loadStore(path, options),
        storage: () => undefined,
        clock: systemClock,
        timers: instantTimers,
      }),
      settings: () => ({ browserAutomation: { cdpEnabled: false, port: 9222 }, automation: { visionClick: false } }),
    });
    server = createServer((request, response) => {
      if (request.url === "/form") {
        response.writeHead(200, { "content-type": "text/html" });
        response.end(FORM_PAGE);
        return;
      }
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
    expect(await driver.execute(surface, "navigate", { url: pageUrl }, USER)).toMatchObject({ success: true });
    expect(await driver.execute(surface, "click", { target: "Get report" }, USER)).toMatchObject({ success: true });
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
  /** A started workspace with its page on the form, and a page session to read the page back. */
  const startOnForm = async (service: HalyxEnvironmentService, name: string) => {
    const { environmentId: id, rootPath } = await service.create({ name });
    const session = await service.start(id);
    pids.add(session.processId!);
    const [surface] = session.surfaces;
    const driver = service.driverFor(service.require(id));
    expect(await driver.execute(surface, "navigate", { url: `${pageUrl}form` }, USER)).toMatchObject({ success: true });
    const [page] = await cdp.listPageTargets(session.cdpPort!);
    const reader = await cdp.connect(page);
    if (!reader) throw new Error("no page session on the workspace page");
    return { id, rootPath, session, surface, driver, reader };
  };

  it("types, presses keys, scrolls and waits on a loopback page; a run lists the download made after its start", async () => {
    const service = newService();
    const files = new WorkspaceFileService({
      store: new NativeWorkspaceFileStore({ invoke: (cmd, args) => invoke(cmd, args) }),
      clock: systemClock,
    });
    const { id, surface, driver, reader } = await startOnForm(service, "Actions");
    try {
      const act = (action: string, params: Record<string, unknown>) => driver.execute(surface, action, params, USER);
      expect(await act("type", { selector: "#q", text: "hello" })).toMatchObject({
        success: true,
        message: 'typed 5 chars (focused "#q" first)',
      });
      expect(await reader.evaluate("document.querySelector('#q').value")).toBe("hello");
      expect(await act("keys", { keys: ["Enter"] })).toMatchObject({ success: true, message: "keys: Enter" });
      expect(await reader.evaluate("document.body.dataset.key")).toBe("Enter");
      expect(await act("scroll", { amount: 3 })).toMatchObject({ success: true, message: "scroll down 300px" });
      expect(await pollUntil(async () => (await reader.evaluate("window.scrollY")) === 300, 5000)).toBe(true);
      expect(await act("click", { target: "Send" })).toMatchObject({ success: true });
      expect(await reader.evaluate("document.body.dataset.clicked")).toBe("yes");
      const waited = await act("wait_for", {
        postcondition: { kind: "window_title_contains", expected: "Form ready" },
        timeoutMs: 10000,
      });
      expect(waited).toMatchObject({ success: true, message: expect.stringMatching(/^wait_for satisfied in \d+ms/) });

      await files.beginRun(id, { missionId: "run_download", planId: "plan_download", goal: "get the report" });
      expect(await act("navigate", { url: pageUrl })).toMatchObject({ success: true });
      expect(await act("click", { target: "Get report" })).toMatchObject({ success: true });
      expect(await pollUntil(async () => (await files.listFiles(id, "downloads")).some((f) => f.size > 0), 15000)).toBe(
        true,
      );
      expect(await files.finishRun(id, "run_download", "completed")).toMatchObject({ downloads: 1 });
      const manifest = await files.readFile(id, "files/context/run_download/manifest.json");
      expect(JSON.parse(manifest.text).downloads).toEqual([{ path: "downloads/report.csv", size: 8 }]);
    } finally {
      reader.close();
      await service.delete(id);
    }
  }, 120000);

  it("gives the page the browser's simulated window, reaches it with a foreground click, and resets keeping files/", async () => {
    const service = newService({ withDesktop: true });
    const { id, rootPath, session, reader } = await startOnForm(service, "Foreground");
    reader.close();
    try {
      expect(service.getSurfaces(id)[0].nativeWindowId).toBeUndefined();
      await door.sim.actions([
        {
          do: "open_window",
          window: {
            title: "Form - Chromium",
            process: "chromium.exe",
            pid: session.processId,
            rect: [100, 100, 900, 700],
            elements: [
              { type: "button", id: "appMenu", name: "App menu", rect: [850, 10, 30, 30], clickable: [865, 25] },
            ],
          },
        },
      ]);
      const [surface] = await service.refreshSurfaces(id);
      expect(surface.nativeWindowId).toMatch(/^native_\d+$/);
      const hwnd = Number(surface.nativeWindowId!.slice("native_".length));

      const native = new WindowsNativeDriver({
        isShell: isDesktopShellRuntime,
        isWindows: () => true,
        now: () => Date.now(),
        desktop: {
          hasHostSession: (windowId) => desktop.getHostSessionsSync().some((s) => s.target_window_id === windowId),
          refreshNativeWindows: () => desktop.refreshNativeWindows(),
          ensureSessionForWindowId: (windowId) => desktop.ensureSessionForWindowId(windowId),
          stopSession: (windowId) => desktop.stopSession(windowId),
          executeAction: (action, params) => desktop.executeAction(action, params, USER),
        },
      });
      const since = (await door.sim.journal()).next;
      expect(
        await native.execute(surface, "click", { target: "App menu", requiresForeground: true }, USER),
      ).toMatchObject({
        success: true,
      });
      expect((await door.sim.journal(since)).entries).toContain(`click ${hwnd} appMenu`);
      expect(desktop.getHostSessionsSync().some((s) => s.target_window_id === surface.nativeWindowId)).toBe(false);

      const files = new WorkspaceFileService({
        store: new NativeWorkspaceFileStore({ invoke: (cmd, args) => invoke(cmd, args) }),
        clock: systemClock,
      });
      await files.writeFile(id, "notes/keep.txt", "kept through a reset");
      await service.reset(id);
      expect(service.get(id)?.state).toBe("created");
      expect(readFileSync(join(rootPath, "files", "notes", "keep.txt"), "utf8")).toBe("kept through a reset");
      expect(readdirSync(join(rootPath, "browser"))).toEqual([]);
    } finally {
      await door.sim.actions([{ do: "end_process", pid: session.processId }]).catch(() => undefined);
      await service.delete(id);
    }
  }, 120000);
});
