// @vitest-environment jsdom
// The side panel and the desktop view over the real desktop service on the command host's built-in
// desktop: the native window list, tracking, a window's PNG snapshot, the debug browser's launch
// through the simulated interpreter, and the "CDP" marker while a real Chromium answers.

import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { mkdtempSync, readFileSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { PNG } from "pngjs";
import { systemClock } from "../../common/clock";
import { RunWaitService } from "../../plan/runWaitService";
import { isDesktopShellRuntime, loadStore, shell } from "../../shell/native";
import {
  CHROMIUM_PATH,
  freeLoopbackPort,
  launchWorkspaceBrowser,
  stopBrowser,
  testCdpBrowserService,
} from "../../testing/chromiumFixture";
import { useCmdhost } from "../../testing/cmdhostSession";
import { nativeDesktopDoor } from "../../testing/doorDesktop";
import { MemoryStorage } from "../../testing/fakeNative";
import { DesktopWorldModelService } from "../../worldModel/desktopWorldModelService";
import { DesktopAutomationService } from "../desktopAutomationService";
import { DesktopControlSidePanel } from "./DesktopControlSidePanel";
import { DesktopView } from "./DesktopView";
import type { DesktopViewsServices } from "./desktopViewsServices";
import { settlingTimers } from "../../testing/clearableTimers";

const timers = settlingTimers();
const EDITOR = "native_65552";

describe("Desktop Control views on the simulated desktop", () => {
  let journal: string;
  const door = useCmdhost(() => {
    journal = join(mkdtempSync(join(tmpdir(), "halyx-desktop-views-")), "shell.jsonl");
    return { env: { HALYX_SIM_SHELL_JOURNAL: journal, HALYX_TEST_BROWSER_NO_SANDBOX: "1" } };
  });
  let desktop: DesktopAutomationService;
  let services: DesktopViewsServices;
  const debug = { port: 9222 };

  beforeAll(async () => {
    const world = new DesktopWorldModelService({
      isShell: isDesktopShellRuntime,
      openStore: (path, options) => loadStore(path, options),
      storage: () => undefined,
      clock: systemClock,
      timers,
    });
    desktop = new DesktopAutomationService({
      door: nativeDesktopDoor,
      clock: systemClock,
      timers,
      runWait: new RunWaitService({ ...systemClock, ...timers }, console),
      world,
      settings: () => ({
        browserAutomation: { cdpEnabled: true, port: debug.port },
        automation: { visionClick: false },
      }),
      screenCapture: { pick: () => Promise.reject(new Error("Invalid constraint")), grabFramePng: async () => null },
    });
    const cdp = testCdpBrowserService();
    services = {
      desktop,
      debugBrowser: {
        settings: () => ({ cdpEnabled: true, port: debug.port }),
        listTargets: (port) => cdp.listTargets(port),
        execute: (args) => shell.execute(args),
      },
      storage: () => new MemoryStorage(),
      timers,
      now: () => Date.now(),
    };
  });
  afterEach(cleanup);

  const rowOf = (id: string) => document.querySelector(`[data-window-id="${id}"]`) as HTMLElement;
  const until = (check: () => boolean) => waitFor(() => expect(check()).toBe(true), { timeout: 10000 });

  it("Refresh lists the built-in desktop's four windows, and Track tracks the editor", async () => {
    render(<DesktopControlSidePanel services={services} />);
    fireEvent.click(screen.getByRole("button", { name: "Refresh" }));
    await until(() => screen.queryByText("Listed 4 window(s).") !== null);
    fireEvent.click(within(rowOf(EDITOR)).getByRole("checkbox"));
    fireEvent.click(screen.getByRole("button", { name: "Track" }));
    await until(() => screen.queryByText(/^Screen sharing is not available here: /) !== null);
    expect(desktop.getHostSessionsSync().map((s) => s.target_window_id)).toEqual([EDITOR]);
    expect(screen.queryByText(/Mirror opens automatically/)).toBeNull();
    const state = await door.sim.state();
    expect(state.foreground).toBe(65552); // focused once the picker was asked for
  });

  it("a host card's snapshot is the window's PNG from the native capture", async () => {
    if (!desktop.getHostSessionsSync().length) await desktop.startSession(EDITOR);
    render(<DesktopView services={services} />);
    const image = () => document.querySelector(`[data-snapshot-for="${EDITOR}"]`) as HTMLImageElement | null;
    await until(() => image() !== null);
    const png = PNG.sync.read(Buffer.from(image()!.src.replace(/^data:image\/png;base64,/, ""), "base64"));
    expect(png.width).toBeGreaterThan(100);
    expect(png.height).toBeGreaterThan(50);
  });

  it("Launch debug browser reaches the simulated interpreter with the exact arguments", async () => {
    render(<DesktopControlSidePanel services={services} />);
    fireEvent.click(screen.getByRole("button", { name: "Launch debug browser" }));
    const calls = () =>
      existsSync(journal)
        ? readFileSync(journal, "utf8")
            .split("\n")
            .filter(Boolean)
            .map((line) => JSON.parse(line) as { kind: string; values: string[] })
            .filter((record) => record.kind === "interpreter")
        : [];
    await until(() => calls().length > 0);
    expect(calls().at(-1)!.values).toEqual([
      "/c",
      "start",
      "",
      "chrome",
      "--remote-debugging-port=9222",
      "--user-data-dir=%LOCALAPPDATA%\\CorvantheHalyx\\cdp-profile",
    ]);
    expect(screen.queryByText("Failed to launch debug browser")).toBeNull();
  });

  it.skipIf(!existsSync(CHROMIUM_PATH))(
    "a chrome.exe row shows CDP while a real Chromium answers on the settings' port, and not after it stops",
    async () => {
      await door.sim.actions({
        do: "open_window",
        window: {
          title: "Docs - Google Chrome",
          class: "Chrome_WidgetWin_1",
          process: "chrome.exe",
          rect: [100, 100, 900, 600],
        },
      });
      await desktop.refreshNativeWindows();
      const chrome = desktop.getNativeWindowsSnapshot().find((w) => w.process_name === "chrome.exe")!;
      debug.port = await freeLoopbackPort();
      const browser = await launchWorkspaceBrowser(testCdpBrowserService(), "env_desktop_views", debug.port);
      try {
        render(<DesktopControlSidePanel services={services} />);
        await until(() => within(rowOf(chrome.id)).queryByText("CDP") !== null);
        // The built-in browser of the simulated desktop is an app row: no marker.
        expect(within(rowOf("native_65568")).queryByText("CDP")).toBeNull();
      } finally {
        expect(await stopBrowser(browser.pid)).toBe(true);
      }
      fireEvent.click(screen.getByRole("button", { name: "Refresh" }));
      await until(() => within(rowOf(chrome.id)).queryByText("CDP") === null);
      debug.port = 9222;
    },
  );
});
