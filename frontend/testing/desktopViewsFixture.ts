// The Desktop Control views' services for view tests: the real desktop service over a scripted
// door (a native window list, focus and window captures recorded), no screen capture source (the
// picker rejects as this machine's does), a DevTools check and an interpreter the test scripts.

import { vi } from "vitest";
import type { TimerApi } from "../common/clock";
import { DesktopAutomationService } from "../desktop/desktopAutomationService";
import type { DesktopViewsServices } from "../desktop/views/desktopViewsServices";
import type { CaptureStream } from "../desktop/windowRegistry";
import { RunWaitService } from "../plan/runWaitService";
import { DesktopWorldModelService } from "../worldModel/desktopWorldModelService";
import { MemoryStorage } from "./fakeNative";

export interface ScriptedWindow {
  hwnd: number;
  title: string;
  processName: string;
  x?: number;
  y?: number;
}

/** A one-pixel PNG, the window capture the scripted door answers. */
export const TINY_PNG =
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

/** A capture stream the test's picker hands out, for the paths after a successful pick. */
export function fakeCaptureStream(label = "Shared screen"): CaptureStream {
  return { label, width: 640, height: 400, onEnded: () => undefined, stop: () => undefined };
}

export interface DesktopViewsFixtureOptions {
  windows?: ScriptedWindow[];
  timers?: TimerApi;
  /** The capture picker; by default it rejects as a machine without a capture source does. */
  pick?: () => Promise<CaptureStream>;
}

export function desktopViewsFixture(options: DesktopViewsFixtureOptions = {}) {
  const timers: TimerApi = options.timers ?? {
    setTimeout: (callback, ms) => setTimeout(callback, ms),
    clearTimeout: (handle) => clearTimeout(handle as never),
  };
  const script = {
    windows: options.windows ?? [
      { hwnd: 101, title: "Untitled - Editor", processName: "editor.exe" },
      { hwnd: 102, title: "Inbox - Google Chrome", processName: "chrome.exe" },
      { hwnd: 103, title: "Task Manager", processName: "Taskmgr.exe" },
    ],
    listError: null as string | null,
    focused: [] as number[],
    captures: [] as number[],
  };
  const invoke = vi.fn(async (cmd: string, args?: Record<string, unknown>): Promise<never> => {
    if (cmd === "list_native_windows") {
      if (script.listError) throw new Error(script.listError);
      return script.windows.map((w) => ({ width: 800, height: 600, pid: w.hwnd, x: 0, y: 0, ...w })) as never;
    }
    if (cmd === "focus_native_window") script.focused.push(args?.hwnd as number);
    if (cmd === "capture_window_png") {
      script.captures.push(args?.hwnd as number);
      return `data:image/png;base64,${TINY_PNG}` as never;
    }
    return undefined as never;
  });
  const storage = new MemoryStorage();
  const world = new DesktopWorldModelService({
    isShell: () => false,
    openStore: () => Promise.reject(new Error("no store")),
    storage: () => undefined,
    clock: { now: () => Date.now() },
    timers,
  });
  const desktop = new DesktopAutomationService({
    door: {
      isShell: () => true,
      isWindows: () => true,
      invoke: invoke as never,
      execute: async () => ({ code: 0, stdout: "", stderr: "" }),
      openUrl: async () => undefined,
    },
    clock: { now: () => Date.now() },
    timers,
    runWait: new RunWaitService({ now: () => Date.now(), ...timers }, console),
    world,
    settings: () => ({ browserAutomation: { cdpEnabled: true, port: 9222 }, automation: { visionClick: false } }),
    screenCapture: {
      // A desktop with nothing to share, as the webview says it.
      pick: options.pick ?? (() => Promise.reject(Object.assign(new Error("no source"), { name: "NotFoundError" }))),
      grabFramePng: async () => null,
    },
  });
  const debug = {
    enabled: true,
    port: 9222,
    targets: [] as unknown[],
    execute: vi.fn(async (_args: string[]) => ({ code: 0 as number | null, stdout: "", stderr: "" })),
    listTargets: vi.fn(async (_port: number): Promise<readonly unknown[]> => debug.targets),
  };
  const services: DesktopViewsServices = {
    desktop,
    debugBrowser: {
      settings: () => ({ cdpEnabled: debug.enabled, port: debug.port }),
      listTargets: (port) => debug.listTargets(port),
      execute: (args) => debug.execute(args),
    },
    storage: () => storage,
    timers,
    now: () => Date.now(),
  };
  return { services, desktop, script, invoke, storage, debug };
}
