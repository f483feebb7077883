// A scripted workspace browser host for the browser driver's tests: the native commands of the
// workspace folders and browser processes, DevTools targets and page sessions, the desktop
// service's windows, and a virtual clock that every sleep and timer advances.

import type { RunWaitTimers } from "../plan/runWaitService";
import { RunWaitService } from "../plan/runWaitService";
import type { CdpBrowserService } from "../workspaces/cdpClient";
import type { ElementLocator, FoundElement } from "../workspaces/cdpElementScript";
import type { CdpPageSession } from "../workspaces/cdpPageSession";
import type { CdpTarget } from "../workspaces/cdpTargets";
import type { BrowserDriverRuntime, BrowserWindowRow } from "../workspaces/drivers/browserDriverRuntime";
import { vi } from "vitest";

export const FAKE_ROOT = "C:\\Users\\u\\AppData\\Local\\Halyx\\environments";

export interface FakePage {
  target: CdpTarget;
  responsive: boolean;
  revivesOnReload: boolean;
  loads: boolean;
  title: string;
  url: string;
  text: string;
  viewport: { w: number; h: number } | null;
  window: { sx: number; sy: number; ow: number; iw: number; oh: number; ih: number };
  /** What the page's scripts describe under a point and as the focused element. */
  underPoint?: Record<string, string> | null;
  focused?: Record<string, string> | null;
  elements: { text?: string; selector?: string; found: FoundElement }[];
  calls: unknown[][];
}

export function pageTarget(id: string, title = `Page ${id}`, url = `https://site.test/${id}`): CdpTarget {
  return { id, type: "page", title, url, webSocketDebuggerUrl: `ws://127.0.0.1:1/devtools/page/${id}` };
}

export function fakePage(id: string, title = `Page ${id}`): FakePage {
  return {
    target: pageTarget(id, title),
    responsive: true,
    revivesOnReload: true,
    loads: true,
    title,
    url: `https://site.test/${id}`,
    text: `Text of ${id}`,
    viewport: { w: 1000, h: 600 },
    window: { sx: 0, sy: 0, ow: 1000, iw: 1000, oh: 600, ih: 600 },
    elements: [],
    calls: [],
  };
}

/** A browser on one port: its pages appear at `from` (virtual ms). */
export interface FakeBrowser {
  pid: number;
  pages: FakePage[];
  from: number;
}

export class FakeBrowserHost {
  now = Date.parse("2026-03-01T10:00:00.000Z");
  shell = true;
  windows = true;
  detected = [{ processName: "chrome", displayName: "Google Chrome", path: "C:\\Chrome\\chrome.exe" }];
  /** Browsers by DevTools port. */
  readonly ports = new Map<number, FakeBrowser>();
  readonly alive = new Set<number>();
  readonly unkillable = new Set<number>();
  readonly held = new Set<number>();
  profileOwner = 0;
  nextPid = 501;
  /** What a launch does; by default a browser that answers on the port at once. */
  onLaunch: (args: Record<string, unknown>) => unknown = (args) => {
    const pid = this.nextPid++;
    this.alive.add(pid);
    this.profileOwner = pid;
    this.ports.set(Number(args.cdpPort), { pid, pages: [fakePage("T1")], from: this.now });
    return { pid, exitedEarly: false, exitCode: null };
  };
  processTree: number[] | null = null;
  nativeWindowRows: BrowserWindowRow[] = [];
  readonly commands: { cmd: string; args: Record<string, unknown> }[] = [];
  readonly browserSessions: { port: number; closed: boolean; downloadPath?: string }[] = [];
  readonly registered = vi.fn((_id: string, _surfaces: unknown[]) => undefined);
  readonly unregistered = vi.fn((_id: string) => undefined);
  readonly locations = vi.fn((..._args: unknown[]) => undefined);
  readonly removedLocations = vi.fn((_id: string) => undefined);

  readonly timers: RunWaitTimers = {
    now: () => this.now,
    setTimeout: (callback, ms) => {
      const handle = { off: false };
      queueMicrotask(() => {
        if (handle.off) return;
        this.now += ms;
        callback();
      });
      return handle;
    },
    clearTimeout: (handle) => {
      if (handle) (handle as { off: boolean }).off = true;
    },
  };
  readonly runWait = new RunWaitService(this.timers, { error: () => undefined });

  launches(): Record<string, unknown>[] {
    return this.commands.filter((call) => call.cmd === "environment_launch_browser").map((call) => call.args);
  }

  private pagesOn(port: number): FakePage[] {
    const browser = this.ports.get(port);
    return browser && this.now >= browser.from && this.alive.has(browser.pid) ? browser.pages : [];
  }

  private answersOn(port: number): boolean {
    const browser = this.ports.get(port);
    return Boolean(browser && this.now >= browser.from && this.alive.has(browser.pid));
  }

  private invoke = async (cmd: string, args: Record<string, unknown> = {}): Promise<unknown> => {
    this.commands.push({ cmd, args });
    const id = String(args.environmentId ?? "");
    switch (cmd) {
      case "environment_detect_browsers":
        return this.detected;
      case "environment_create_root":
        return {
          rootPath: `${FAKE_ROOT}\\${id}`,
          browserProfilePath: `${FAKE_ROOT}\\${id}\\browser`,
          downloadsPath: `${FAKE_ROOT}\\${id}\\downloads`,
          filesPath: `${FAKE_ROOT}\\${id}\\files`,
        };
      case "environment_write_meta":
      case "environment_reset_profile":
      case "environment_delete_root":
        return null;
      case "environment_dir_size":
        return 4096;
      case "environment_find_browser_pid":
        return this.profileOwner && this.alive.has(this.profileOwner) ? this.profileOwner : null;
      case "environment_process_alive":
        return this.alive.has(Number(args.pid));
      case "environment_port_in_use":
        return this.held.has(Number(args.port)) || this.alive.has(this.ports.get(Number(args.port))?.pid ?? 0);
      case "environment_list_processes":
        return this.processTree ?? [Number(args.rootPid)];
      case "environment_stop_browser": {
        const pid = Number(args.pid);
        if (!this.unkillable.has(pid)) this.alive.delete(pid);
        return null;
      }
      case "environment_launch_browser":
        return this.onLaunch(args);
      default:
        throw new Error(`unexpected command ${cmd}`);
    }
  };

  private pageSession(page: FakePage): CdpPageSession {
    let closed = false;
    const record = (...call: unknown[]) => page.calls.push(call);
    const find = (locator: ElementLocator) =>
      page.elements.find((entry) =>
        locator.selector !== undefined ? entry.selector === locator.selector : entry.text === locator.text,
      )?.found ?? null;
    const session = {
      get isClosed() {
        return closed;
      },
      close: () => {
        closed = true;
        record("close");
      },
      isResponsive: async () => page.responsive,
      reload: async () => {
        record("reload");
        if (page.revivesOnReload) page.responsive = true;
        return true;
      },
      navigate: async (url: string) => {
        record("navigate", url);
        if (page.loads) page.url = url;
        return page.loads;
      },
      evaluate: async (expression: string) => {
        if (expression.includes("elementFromPoint")) return page.underPoint ?? null;
        if (expression.includes("activeElement")) return page.focused ?? null;
        if (expression.includes("screenX")) return page.window;
        if (expression.includes("innerWidth")) return page.viewport;
        return null;
      },
      readElement: async (locate: string) => {
        if (locate.includes("elementFromPoint")) return page.underPoint ?? null;
        return locate.includes("activeElement") ? (page.focused ?? null) : null;
      },
      findElement: async (locator: ElementLocator) => find(locator),
      focusElement: async (locator: ElementLocator) => find(locator) !== null,
      clickAt: async (x: number, y: number, button = "left", clickCount = 1) => {
        record("clickAt", x, y, button, clickCount);
        return true;
      },
      insertText: async (text: string) => {
        record("insertText", text);
        return true;
      },
      pressKeys: async (keys: string[]) => {
        record("pressKeys", keys);
        return true;
      },
      scrollBy: async (deltaY: number) => {
        record("scrollBy", deltaY);
        return true;
      },
      captureScreenshot: async () => "UE5H",
      innerText: async () => (page.text.trim() ? page.text : null),
      pageInfo: async () => ({ url: page.url, title: page.title }),
      currentUrl: async () => page.url,
    };
    return session as unknown as CdpPageSession;
  }

  private browserSession(port: number): CdpPageSession {
    const entry: { port: number; closed: boolean; downloadPath?: string } = { port, closed: false };
    this.browserSessions.push(entry);
    const session = {
      get isClosed() {
        return entry.closed;
      },
      close: () => {
        entry.closed = true;
      },
      setDownloadPath: async (path: string) => {
        entry.downloadPath = path;
        return true;
      },
    };
    return session as unknown as CdpPageSession;
  }

  readonly cdp = {
    listPageTargets: async (port: number) => this.pagesOn(port).map((page) => page.target),
    browserAnswers: async (port: number) => this.answersOn(port),
    browserSession: async (port: number) => (this.answersOn(port) ? this.browserSession(port) : null),
    connectToTarget: async (port: number, targetId: string) => {
      const page = this.pagesOn(port).find((candidate) => candidate.target.id === targetId);
      return page ? this.pageSession(page) : null;
    },
    probeRuntime: async (port: number) => {
      const reachable = this.pagesOn(port).length > 0;
      return { input: reachable, capture: reachable, reachable };
    },
    createPage: async (port: number) => {
      const browser = this.ports.get(port);
      if (!browser || !this.answersOn(port)) return null;
      const page = fakePage(`N${browser.pages.length + 1}`, "");
      page.target.title = "";
      page.target.url = "about:blank";
      browser.pages.push(page);
      return page.target.id;
    },
    setWindowState: vi.fn(async (_port: number, _targetId: string, _state: string) => true),
  } as unknown as CdpBrowserService & { setWindowState: ReturnType<typeof vi.fn> };

  runtime(): BrowserDriverRuntime {
    return {
      isShell: () => this.shell,
      isWindows: () => this.windows,
      invoke: this.invoke as BrowserDriverRuntime["invoke"],
      refreshNativeWindows: async () => undefined,
      nativeWindows: () => this.nativeWindowRows,
      registerSessions: this.registered,
      unregisterSessions: this.unregistered,
      upsertLocation: this.locations,
      removeLocations: this.removedLocations,
      runWait: this.runWait,
      sleep: async (ms: number) => {
        this.now += ms;
      },
      now: () => this.now,
    };
  }
}
