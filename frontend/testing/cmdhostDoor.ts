// The native door for integration suites: runs build/halyx-cmdhost (the real permission check,
// dispatcher and plugins over the simulated desktop) and answers the shell's internals object over
// its loopback HTTP protocol, so services run against the native code without a webview.

import { type ChildProcess, spawn } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import type { EventHandler, InvokeArgs, ShellInternals } from "../shell/native";

export const CMDHOST_PATH = resolve(dirname(fileURLToPath(import.meta.url)), "../../build/halyx-cmdhost");
export const CMDHOST_MISSING = "build/halyx-cmdhost not found — build first (scripts/test builds before Vitest)";

const START_DEADLINE_MS = 20000;
const EVENT_POLL_MS = 50;
const FOLLOW_MS = 50;
const STDERR_TAIL = 2000;
const HOST_DEADLINE_STRETCH = 20;

/**
 * Real timers with every delay stretched: for a service whose deadline bounds the host's answer
 * (the post-state budget). The host answers over loopback HTTP on a test machine that may be busy,
 * where a product deadline would turn load into failures; the deadlines have unit tests of their own.
 */
export const hostDeadlineTimers = {
  setTimeout: (callback: () => void, ms: number): unknown => setTimeout(callback, ms * HOST_DEADLINE_STRETCH),
  clearTimeout: (handle: unknown): void => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

export interface CmdhostOptions {
  /** A scenario loaded before the door is answered (the built-in desktop otherwise). */
  scenario?: unknown;
  env?: Record<string, string>;
  /** Another binary than build/halyx-cmdhost (the door's own tests). */
  binary?: string;
}

export interface SimJournal {
  next: number;
  entries: unknown[];
}

export interface SimDialogs {
  openedFolders: string[];
  revealedFiles: string[];
  pickTitles: string[];
}

export interface SimControl {
  state(): Promise<SimState>;
  journal(since?: number): Promise<SimJournal>;
  actions(list: unknown): Promise<SimState>;
  clock(ms: number): Promise<{ clockMs: number }>;
  picker(paths: string[]): Promise<{ queued: number }>;
  /** Drops the paths on the window: granted natively, then the "halyx://drag-drop" drop event. */
  drop(paths: string[]): Promise<{ dropped: number }>;
  dialogs(): Promise<SimDialogs>;
  scenario(json: unknown): Promise<SimState>;
  /** Moves the virtual clock on with real time (every 50 ms) until the answered function is called. */
  followRealTime(): () => void;
}

export interface SimWindowState {
  hwnd: number;
  title: string;
  class: string;
  process: string;
  owner: number;
  visible: boolean;
  minimized: boolean;
  enabled: boolean;
  rect: [number, number, number, number];
  values: Record<string, string>;
  focusedElement: string | null;
  url?: string;
}

export interface SimState {
  windows: SimWindowState[];
  foreground: number;
  clipboard: string;
  clockMs: number;
  [key: string]: unknown;
}

type Installable = { __HALYX_INTERNALS__?: ShellInternals; __HALYX_SHELL__?: boolean };

export interface CmdhostDoor extends ShellInternals {
  readonly sim: SimControl;
  /** The private XDG_DATA_HOME of this host. */
  readonly dataHome: string;
  /** Installs the door as the page's shell (on Windows); answers the function removing it. */
  install(target?: Installable): () => void;
  stop(): Promise<void>;
}

interface Wire {
  ok: boolean;
  value?: unknown;
  bytes?: string;
  error?: string;
}

function toBase64(args: Uint8Array | ArrayBuffer): string {
  const bytes = args instanceof Uint8Array ? args : new Uint8Array(args);
  return Buffer.from(bytes.buffer, bytes.byteOffset, bytes.byteLength).toString("base64");
}

function fromBase64(text: string): ArrayBuffer {
  const bytes = Buffer.from(text, "base64");
  return bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) as ArrayBuffer;
}

function readFirstLine(child: ChildProcess, stderrTail: () => string): Promise<{ port: number; token: string }> {
  return new Promise((resolvePromise, reject) => {
    let buffered = "";
    const fail = (why: string) => {
      clearTimeout(timer);
      reject(new Error(`halyx-cmdhost ${why}; stderr: ${stderrTail() || "(empty)"}`));
    };
    const timer = setTimeout(() => fail(`gave no port within ${START_DEADLINE_MS / 1000} s`), START_DEADLINE_MS);
    child.once("error", (error) => fail(`did not start (${error.message})`));
    child.once("exit", (code) => fail(`ended with code ${code} before answering`));
    child.stdout?.on("data", (chunk: Buffer) => {
      buffered += chunk.toString("utf8");
      const end = buffered.indexOf("\n");
      if (end < 0) return;
      clearTimeout(timer);
      child.removeAllListeners("exit");
      try {
        const first = JSON.parse(buffered.slice(0, end)) as { port?: unknown; token?: unknown };
        if (typeof first.port !== "number" || typeof first.token !== "string") throw new Error("no port/token");
        resolvePromise({ port: first.port, token: first.token });
      } catch {
        reject(new Error(`halyx-cmdhost's first line is not {"port","token"}: ${buffered.slice(0, end)}`));
      }
    });
  });
}

export async function startCmdhost(options: CmdhostOptions = {}): Promise<CmdhostDoor> {
  const binary = options.binary ?? CMDHOST_PATH;
  if (!existsSync(binary)) throw new Error(CMDHOST_MISSING);
  const home = mkdtempSync(join(tmpdir(), "halyx-cmdhost-"));
  const dataHome = join(home, "data");
  const env = {
    ...process.env,
    XDG_DATA_HOME: dataHome,
    XDG_CONFIG_HOME: join(home, "config"),
    HOME: home,
    ...options.env,
  };
  // stdin stays an open pipe: the host ends when it closes.
  const child = spawn(binary, [], { env, stdio: ["pipe", "pipe", "pipe"] });
  let stderr = "";
  child.stderr?.on("data", (chunk: Buffer) => {
    stderr = (stderr + chunk.toString("utf8")).slice(-STDERR_TAIL);
  });
  let first: { port: number; token: string };
  try {
    first = await readFirstLine(child, () => stderr);
  } catch (error) {
    child.kill("SIGKILL");
    rmSync(home, { recursive: true, force: true });
    throw error;
  }
  const base = `http://127.0.0.1:${first.port}`;
  const headers = { Authorization: `Bearer ${first.token}`, "Content-Type": "application/json" };

  const request = async (method: "GET" | "POST", path: string, body?: unknown): Promise<Wire> => {
    const response = await fetch(base + path, {
      method,
      headers,
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await response.text();
    if (response.status !== 200) throw new Error(`halyx-cmdhost ${path}: HTTP ${response.status} ${text}`);
    return JSON.parse(text) as Wire;
  };
  const simCall = async <T>(method: "GET" | "POST", path: string, body?: unknown): Promise<T> => {
    const reply = await request(method, path, body);
    if (!reply.ok) throw new Error(`halyx-cmdhost ${path}: ${reply.error}`);
    return reply.value as T;
  };

  const listeners = new Map<number, { event: string; handler: EventHandler }>();
  let nextListener = 1;
  // The door's polls run on intervals, armed once by whoever starts them (most often a suite's
  // set-up) and cleared when they end: a poll is not armed anew inside each test it runs through.
  let pollTimer: ReturnType<typeof setInterval> | null = null;
  let polling = false;
  let stopped = false;
  const pollEvents = async () => {
    if (polling || stopped || listeners.size === 0) return;
    polling = true;
    try {
      const response = await fetch(`${base}/events`, { headers });
      const batch = (await response.json()) as { events?: { event: string; payload: unknown }[] };
      for (const item of batch.events ?? [])
        for (const entry of [...listeners.values()])
          if (entry.event === item.event) entry.handler({ event: item.event, payload: item.payload });
    } catch {
      // The host is ending; the next poll, if any, tries again.
    } finally {
      polling = false;
    }
  };

  const followers = new Set<() => void>();
  const followRealTime = (): (() => void) => {
    // Elapsed time from the monotonic clock: a step of the wall clock is not time that passed.
    let last = performance.now();
    let active = true;
    let moving = false;
    const tick = async () => {
      if (!active || stopped || moving) return;
      moving = true;
      // Whole milliseconds, as the host's clock takes them; the fraction counts towards the next tick.
      const ms = Math.floor(performance.now() - last);
      last += ms;
      try {
        if (ms > 0) await simCall("POST", "/sim/clock", { ms });
      } catch {
        // The host is ending.
      } finally {
        moving = false;
      }
    };
    const timer = setInterval(() => void tick(), FOLLOW_MS);
    const end = () => {
      active = false;
      clearInterval(timer);
      followers.delete(end);
    };
    followers.add(end);
    return end;
  };

  const sim: SimControl = {
    state: () => simCall("GET", "/sim/state"),
    journal: (since = 0) => simCall("GET", `/sim/journal?since=${since}`),
    actions: (list) => simCall("POST", "/sim/actions", list),
    clock: (ms) => simCall("POST", "/sim/clock", { ms }),
    picker: (paths) => simCall("POST", "/sim/picker", { paths }),
    drop: (paths) => simCall("POST", "/sim/drop", { paths }),
    dialogs: () => simCall("GET", "/sim/dialogs"),
    scenario: (json) => simCall("POST", "/sim/scenario", json),
    followRealTime,
  };

  const door: CmdhostDoor = {
    sim,
    dataHome,
    async invoke(cmd: string, args?: InvokeArgs): Promise<unknown> {
      const body =
        args instanceof Uint8Array || args instanceof ArrayBuffer
          ? { cmd, bytes: toBase64(args) }
          : { cmd, args: args ?? {} };
      const reply = await request("POST", "/invoke", body);
      if (!reply.ok) throw reply.error ?? "";
      return reply.bytes !== undefined ? fromBase64(reply.bytes) : reply.value;
    },
    listen(event: string, handler: EventHandler): number {
      const id = nextListener++;
      listeners.set(id, { event, handler });
      if (pollTimer === null) pollTimer = setInterval(() => void pollEvents(), EVENT_POLL_MS);
      return id;
    },
    unlisten(_event: string, id: number): void {
      listeners.delete(id);
      if (listeners.size === 0 && pollTimer !== null) {
        clearInterval(pollTimer);
        pollTimer = null;
      }
    },
    install(target: Installable = globalThis as never): () => void {
      target.__HALYX_INTERNALS__ = door;
      target.__HALYX_SHELL__ = true;
      const restoreGlobals = pretendWindowsPage();
      return () => {
        delete target.__HALYX_INTERNALS__;
        delete target.__HALYX_SHELL__;
        restoreGlobals();
      };
    },
    async stop(): Promise<void> {
      if (stopped) return;
      stopped = true;
      for (const end of [...followers]) end();
      if (pollTimer !== null) clearInterval(pollTimer);
      pollTimer = null;
      listeners.clear();
      if (child.exitCode === null && child.signalCode === null) {
        const exited = new Promise<void>((done) => child.once("exit", () => done()));
        child.stdin?.end();
        child.kill("SIGTERM");
        await exited;
      }
      rmSync(home, { recursive: true, force: true });
    },
  };
  if (options.scenario !== undefined) {
    try {
      await sim.scenario(options.scenario);
    } catch (error) {
      await door.stop();
      throw error;
    }
  }
  return door;
}

/**
 * Makes the suite look like the shell's page on Windows (the command host answers as the Windows
 * shell): a `window` where the suite has none, and a Windows navigator. Answers the undo.
 */
function pretendWindowsPage(): () => void {
  const scope = globalThis as { window?: unknown; navigator?: Navigator };
  const hadWindow = "window" in scope;
  if (!hadWindow) scope.window = globalThis;
  const previous = Object.getOwnPropertyDescriptor(globalThis, "navigator");
  Object.defineProperty(globalThis, "navigator", {
    configurable: true,
    writable: true,
    value: { ...(scope.navigator ?? {}), platform: "Win32", userAgent: "Mozilla/5.0 (Windows NT 10.0; Win64; x64)" },
  });
  return () => {
    if (previous) Object.defineProperty(globalThis, "navigator", previous);
    else delete scope.navigator;
    if (!hadWindow) delete scope.window;
  };
}
