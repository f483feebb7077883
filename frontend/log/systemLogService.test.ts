import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MemoryStorage } from "../testing/fakeNative";
import { browserTimers } from "../common/clock";
import { formatLogValue } from "./logFormat";
import {
  type CaptureTarget,
  LEGACY_SYSTEM_LOG_STORAGE_KEY,
  SYSTEM_LOG_STORAGE_KEY,
  SystemLogService,
} from "./systemLogService";

type Listener = (event: never) => void;

function fakePage() {
  const handlers = new Map<string, Listener[]>();
  const original = { error: vi.fn(), warn: vi.fn() };
  const target = {
    addEventListener: (type: string, listener: Listener) =>
      handlers.set(type, [...(handlers.get(type) ?? []), listener]),
    console: { error: original.error as Console["error"], warn: original.warn as Console["warn"] },
  } as unknown as CaptureTarget;
  const fire = (type: string, event: object) => handlers.get(type)?.forEach((listener) => listener(event as never));
  return { target, original, fire };
}

function makeLog(storage = new MemoryStorage(), page = fakePage(), secrets: string[] = []) {
  const service = new SystemLogService({
    storage: () => storage,
    timers: browserTimers,
    now: () => Date.now(),
    secrets: () => secrets,
    isShell: () => false,
    captureTarget: () => page.target,
  });
  return { service, storage, page };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date("2025-03-04T05:06:07.000Z"));
});
afterEach(() => vi.useRealTimers());

describe("entries and storage", () => {
  it("keeps the newest 500 and writes once, 400 ms after the last entry of a burst", () => {
    const { service, storage } = makeLog();
    for (let i = 1; i <= 501; i += 1) service.logInfo("test", `entry ${i}`);
    expect(service.getEntries()).toHaveLength(500);
    expect(service.getEntries()[0].message).toBe("entry 2");
    vi.advanceTimersByTime(399);
    expect(storage.writes).toBe(0);
    vi.advanceTimersByTime(1);
    expect(storage.writes).toBe(1);
    const stored = JSON.parse(storage.getItem(SYSTEM_LOG_STORAGE_KEY)!) as unknown[];
    expect(stored).toHaveLength(500);
    expect(service.getEntries()[0].id).toMatch(/^\d+-2$/);
    expect(service.getEntries()[0].ts).toBe("2025-03-04T05:06:07.000Z");
  });

  it.each([
    ["current key present", { current: '[{"message":"now"}]', legacy: '[{"message":"old"}]' }, ["now"]],
    ["only the legacy key", { legacy: '[{"message":"old"}]' }, ["old"]],
    ["current key invalid JSON", { current: "{", legacy: '[{"message":"old"}]' }, []],
    ["current key not a list", { current: '{"a":1}' }, []],
  ] as [string, { current?: string; legacy?: string }, string[]][])("loads with %s", (_name, keys, messages) => {
    const storage = new MemoryStorage();
    if (keys.current !== undefined) storage.setItem(SYSTEM_LOG_STORAGE_KEY, keys.current);
    if (keys.legacy !== undefined) storage.setItem(LEGACY_SYSTEM_LOG_STORAGE_KEY, keys.legacy);
    const { service } = makeLog(storage);
    expect(service.getEntries().map((entry) => entry.message)).toEqual(messages);
  });

  it("never writes or deletes the legacy key", () => {
    const storage = new MemoryStorage();
    storage.setItem(LEGACY_SYSTEM_LOG_STORAGE_KEY, '[{"message":"old"}]');
    const { service } = makeLog(storage);
    service.logWarn("x", "new");
    vi.advanceTimersByTime(400);
    service.clear();
    expect(storage.getItem(LEGACY_SYSTEM_LOG_STORAGE_KEY)).toBe('[{"message":"old"}]');
    expect(storage.getItem(SYSTEM_LOG_STORAGE_KEY)).toBeNull();
  });

  it("survives storage that cannot be read or written", () => {
    const storage = new MemoryStorage();
    storage.failReads = true;
    storage.failWrites = true;
    const { service } = makeLog(storage);
    service.logInfo("x", "kept in memory");
    vi.advanceTimersByTime(400);
    expect(service.getEntries()).toHaveLength(1);
  });
});

describe("formatting", () => {
  it.each([
    ["a long text is cut to 12000 and an ellipsis", "x".repeat(15000), `${"x".repeat(12000)}…`],
    ["an object is pretty JSON", { a: 1 }, '{\n  "a": 1\n}'],
    ["undefined falls back to its text form", undefined, "undefined"],
  ])("%s", (_name, value, expected) => {
    expect(formatLogValue(value)).toBe(expected);
  });

  it("formats an error with its stack and a cyclic value as plain text", () => {
    const error = new TypeError("bad");
    error.stack = "TypeError: bad\n  at f";
    expect(formatLogValue(error)).toBe("TypeError: bad\n\nTypeError: bad\n  at f");
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    expect(formatLogValue(cyclic)).toBe("[object Object]");
  });

  it("puts an error's message into the detail and its stack aside", () => {
    const { service } = makeLog();
    const error = new Error("boom");
    error.stack = "Error: boom\n  at g";
    service.logError("mission.compile", "Mission compilation failed", error, "goal: x");
    service.logError("s", "value", { code: 7 });
    const [first, second] = service.getEntries();
    expect(first).toMatchObject({ level: "error", detail: "goal: x\nboom", stack: "Error: boom\n  at g" });
    expect(second.detail).toBe('{\n  "code": 7\n}');
  });

  it("exports entries oldest first with indented detail and stack", () => {
    const { service } = makeLog();
    service.log("error", "a", "first", "line 1\nline 2", "at x");
    service.logInfo("b", "second");
    expect(service.exportText()).toBe(
      [
        "[2025-03-04T05:06:07.000Z] [ERROR] [a] first",
        "  Detail:",
        "    line 1",
        "    line 2",
        "  Stack:",
        "    at x",
        "",
        "---",
        "",
        "[2025-03-04T05:06:07.000Z] [INFO] [b] second",
      ].join("\n"),
    );
  });
});

describe("capture", () => {
  it("logs console errors and warnings after the original console got them", () => {
    const { service, page } = makeLog();
    service.init();
    service.init();
    expect(service.getEntries().map((entry) => entry.message)).toEqual(["System log capture initialized"]);
    expect(service.getEntries()[0]).toMatchObject({ source: "system", level: "info", detail: "Web" });
    page.target.console.error({ code: 1 }, "went wrong");
    page.target.console.warn("careful", 2);
    expect(page.original.error).toHaveBeenCalledWith({ code: 1 }, "went wrong");
    expect(page.original.warn).toHaveBeenCalledWith("careful", 2);
    const [, error, warn] = service.getEntries();
    expect(error).toMatchObject({
      source: "console.error",
      level: "error",
      message: '{\n  "code": 1\n} went wrong',
      detail: "went wrong",
    });
    expect(warn).toMatchObject({ source: "console.warn", level: "warn", message: "careful 2" });
    expect(warn.detail).toBeUndefined();
    page.target.console.error("y".repeat(5000));
    expect(service.getEntries().at(-1)!.message).toHaveLength(2000);
  });

  it("keeps the 3D renderer's clock notice in the console and out of the log; other THREE warnings are logged", () => {
    const { service, page } = makeLog();
    service.init();
    const notice = "THREE.Clock: This module has been deprecated. Please use THREE.Timer instead.";
    page.target.console.warn(notice);
    expect(page.original.warn).toHaveBeenCalledWith(notice);
    page.target.console.warn("THREE.WebGLRenderer: Context Lost.");
    expect(service.getEntries().map((entry) => entry.message)).toEqual([
      "System log capture initialized",
      "THREE.WebGLRenderer: Context Lost.",
    ]);
  });

  it("logs window errors and unhandled rejections", () => {
    const { service, page } = makeLog();
    service.init();
    const thrown = new Error("kaput");
    page.fire("error", { message: "Uncaught Error: kaput", filename: "app.js", lineno: 3, colno: 9, error: thrown });
    page.fire("error", { message: "", error: "a string" });
    page.fire("unhandledrejection", { reason: { status: 500 } });
    const [, windowError, bare, rejection] = service.getEntries();
    expect(windowError).toMatchObject({
      source: "window.error",
      message: "Uncaught Error: kaput",
      detail: "File: app.js\nLine: 3:9\nkaput",
    });
    expect(bare).toMatchObject({ message: "Unknown error", detail: "a string" });
    expect(rejection).toMatchObject({ source: "unhandledrejection", message: "Unhandled promise rejection" });
    expect(rejection.detail).toBe('{\n  "status": 500\n}');
  });

  it("redacts provider keys and authorization values before storing", () => {
    const key = "AIzaSyExampleKey123";
    const { service, storage, page } = makeLog(undefined, undefined, [key]);
    service.init();
    page.target.console.error(`request to https://x/v1?key=${key}&alt=json failed`, {
      headers: { Authorization: "Bearer sk-abc.def" },
    });
    page.target.console.warn('{"x-api-key": "sk-ant-999"} key=plain');
    vi.advanceTimersByTime(400);
    const text = storage.getItem(SYSTEM_LOG_STORAGE_KEY)!;
    for (const secret of [key, "sk-abc.def", "sk-ant-999", "plain"]) expect(text).not.toContain(secret);
    expect(service.getEntries()[1].message).toContain("key=[redacted]&alt=json");
    expect(service.getEntries()[1].detail).toContain("Bearer [redacted]");
  });

  it("guards listeners and drops entries logged from inside a listener", () => {
    const { service, page } = makeLog();
    service.init();
    const later = vi.fn();
    service.subscribe(() => {
      page.target.console.error("logged by a listener");
      throw new Error("listener failed");
    });
    service.subscribe(later);
    expect(() => page.target.console.error("first")).not.toThrow();
    expect(later).toHaveBeenCalledTimes(1);
    expect(service.getEntries().map((entry) => entry.message)).toEqual(["System log capture initialized", "first"]);
    expect(page.original.error).toHaveBeenCalledWith("logged by a listener");
  });
});
