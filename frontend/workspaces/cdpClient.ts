// The DevTools client: a browser's targets through its JSON endpoints on a loopback port, and
// sessions on them over WebSocket. Written by hand over a replaceable transport, so the same code
// runs over the webview's WebSocket and over a test's socket.

import { browserTimers, type TimerApi } from "../common/clock";
import { CdpPageSession, type CdpSocket } from "./cdpPageSession";
import {
  type CdpTarget,
  connectablePages,
  isLoopbackSocketUrl,
  parseTargetList,
  pickTargetForWindowTitle,
} from "./cdpTargets";
import { errorText } from "../common/errorText";

export interface CdpTransport {
  /** Opens a socket; rejects with "CDP websocket error" when it fails before opening. */
  openSocket(url: string): Promise<CdpSocket>;
  getJson(url: string): Promise<unknown>;
}

/** The part of a WHATWG WebSocket the transport uses (the webview's, or the `ws` package's). */
export interface WebSocketLike {
  onopen: ((event: unknown) => void) | null;
  onmessage: ((event: { data: unknown }) => void) | null;
  onerror: ((event: unknown) => void) | null;
  onclose: ((event: unknown) => void) | null;
  send(text: string): void;
  close(): void;
}

/**
 * Opens a socket made by `create`. Messages that arrive before the session listens are kept for
 * it, so none is lost between opening and listening.
 */
export function openWebSocket(url: string, create: (url: string) => WebSocketLike): Promise<CdpSocket> {
  return new Promise<CdpSocket>((resolve, reject) => {
    let socket: WebSocketLike;
    try {
      socket = create(url);
    } catch {
      reject(new Error("CDP websocket error"));
      return;
    }
    let opened = false;
    let listener: { message(text: string): void; close(): void } | null = null;
    const early: string[] = [];
    let closedEarly = false;
    socket.onerror = () => {
      if (!opened) reject(new Error("CDP websocket error"));
    };
    socket.onclose = () => {
      if (!opened) reject(new Error("CDP websocket error"));
      else if (listener) listener.close();
      else closedEarly = true;
    };
    socket.onmessage = (event) => {
      if (typeof event.data !== "string") return;
      if (listener) listener.message(event.data);
      else early.push(event.data);
    };
    socket.onopen = () => {
      opened = true;
      resolve({
        send: (text) => socket.send(text),
        close: () => socket.close(),
        listen: (handlers) => {
          listener = handlers;
          for (const text of early.splice(0)) handlers.message(text);
          if (closedEarly) handlers.close();
        },
      });
    };
  });
}

export interface HttpJsonDeps {
  isShell(): boolean;
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  fetch(url: string): Promise<{ ok: boolean; status: number; text(): Promise<string> }>;
}

const NATIVE_MISSING = /not allowed|not found|unknown command|no such command/i;

/**
 * GETs a DevTools JSON endpoint: through the shell's loopback fetch where it has one, and the
 * page's own fetch outside the shell or when the shell lacks the command.
 */
export async function httpGetJson(url: string, deps: HttpJsonDeps): Promise<unknown> {
  if (deps.isShell()) {
    try {
      return await deps.invoke("cdp_http_get_json", { url, timeoutMs: 2000 });
    } catch (error) {
      if (!NATIVE_MISSING.test(errorText(error))) throw error;
    }
  }
  const response = await deps.fetch(url);
  if (!response.ok) throw new Error(`CDP HTTP ${response.status}`);
  return JSON.parse(await response.text()) as unknown;
}

export interface RuntimeProbeResult {
  input: boolean;
  capture: boolean;
  reachable: boolean;
}

/** Page socket addresses kept from listings; the oldest goes first. */
const KNOWN_PAGE_LIMIT = 256;

export class CdpBrowserService {
  private readonly knownPages = new Map<string, CdpTarget>();

  constructor(
    private readonly transport: CdpTransport,
    private readonly timers: TimerApi = browserTimers,
  ) {}

  private base(port: number): string {
    return `http://127.0.0.1:${port}`;
  }

  private async browserSocketUrl(port: number): Promise<string | null> {
    try {
      const version = await this.transport.getJson(`${this.base(port)}/json/version`);
      const url =
        typeof version === "object" && version !== null
          ? (version as { webSocketDebuggerUrl?: unknown }).webSocketDebuggerUrl
          : undefined;
      return typeof url === "string" && isLoopbackSocketUrl(url) ? url : null;
    } catch {
      return null;
    }
  }

  async browserAnswers(port: number): Promise<boolean> {
    return (await this.browserSocketUrl(port)) !== null;
  }

  async browserSession(port: number): Promise<CdpPageSession | null> {
    const url = await this.browserSocketUrl(port);
    return url === null ? null : this.open(url);
  }

  async listTargets(port: number): Promise<CdpTarget[]> {
    try {
      return parseTargetList(await this.transport.getJson(`${this.base(port)}/json/list`));
    } catch {
      return [];
    }
  }

  async listPageTargets(port: number): Promise<CdpTarget[]> {
    return (await this.listTargets(port)).filter((target) => target.type === "page");
  }

  private async open(url: string): Promise<CdpPageSession | null> {
    try {
      return new CdpPageSession(await this.transport.openSocket(url), this.timers);
    } catch {
      return null;
    }
  }

  async connect(target: CdpTarget): Promise<CdpPageSession | null> {
    return target.webSocketDebuggerUrl ? this.open(target.webSocketDebuggerUrl) : null;
  }

  /**
   * A session on the page with that id. The page's socket address is remembered from the last
   * listing, so an action on a known page skips the listing; an address that no longer answers (the
   * page closed, the browser relaunched under a new secret) is forgotten and the pages listed again.
   */
  async connectToTarget(port: number, targetId: string): Promise<CdpPageSession | null> {
    const key = `${port}/${targetId}`;
    const known = this.knownPages.get(key);
    if (known) {
      const session = await this.connect(known);
      if (session) return session;
      this.knownPages.delete(key);
    }
    const target = connectablePages(await this.listTargets(port)).find((page) => page.id === targetId);
    if (!target) return null;
    const session = await this.connect(target);
    if (session) {
      if (this.knownPages.size >= KNOWN_PAGE_LIMIT) this.knownPages.delete(this.knownPages.keys().next().value!);
      this.knownPages.set(key, target);
    }
    return session;
  }

  /** Runs `use` on the browser target's session, closed afterwards; null when the browser is not there. */
  private async withBrowser<T>(port: number, use: (session: CdpPageSession) => Promise<T>): Promise<T | null> {
    const session = await this.browserSession(port);
    if (!session) return null;
    try {
      return await use(session);
    } catch {
      return null;
    } finally {
      session.close();
    }
  }

  async createPage(port: number, url = "about:blank"): Promise<string | null> {
    return this.withBrowser(port, async (session) => {
      const answer = await session.send("Target.createTarget", { url });
      return typeof answer.targetId === "string" ? answer.targetId : null;
    });
  }

  async setWindowState(port: number, targetId: string, state: string): Promise<boolean> {
    const done = await this.withBrowser(port, async (session) => {
      const window = await session.send("Browser.getWindowForTarget", { targetId });
      if (typeof window.windowId !== "number") return false;
      await session.send("Browser.setWindowBounds", { windowId: window.windowId, bounds: { windowState: state } });
      return true;
    });
    return done === true;
  }

  async probeRuntime(port: number, targetId?: string): Promise<RuntimeProbeResult> {
    const pages = connectablePages(await this.listTargets(port));
    const page = targetId === undefined ? pages[0] : pages.find((candidate) => candidate.id === targetId);
    if (!page) return { input: false, capture: false, reachable: false };
    const session = await this.connect(page);
    if (!session) return { input: false, capture: false, reachable: true };
    try {
      let input = false;
      try {
        await session.send("Input.dispatchMouseEvent", { type: "mouseMoved", x: 1, y: 1 });
        input = true;
      } catch {
        input = false;
      }
      const capture = (await session.captureScreenshot()) !== null;
      return { input, capture, reachable: true };
    } finally {
      session.close();
    }
  }

  async sessionForWindow(port: number, windowTitle: string): Promise<CdpPageSession | null> {
    const target = pickTargetForWindowTitle(await this.listTargets(port), windowTitle);
    return target ? this.connect(target) : null;
  }
}
