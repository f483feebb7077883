import { OWN_WINDOW_REFUSAL, USER, agentActor } from "./dispatchGate";
import { ELEMENT_NOT_FOUND } from "./elementLocator";
import { describe, expect, it, vi } from "vitest";
import { RunWaitService } from "../plan/runWaitService";
import type { CaptureStream } from "./windowRegistry";
import type { DispatchGate } from "./dispatchGate";
import { type DesktopAutomationDeps, DesktopAutomationService } from "./desktopAutomationService";
import {
  extractTextTarget,
  isBrowserProcess,
  normalizeActionName,
  normalizeStepParams,
  repairUrlScheme,
} from "./actionParams";

const ROWS = [
  { hwnd: 10, title: "Editor", processName: "editor.exe", pid: 1, x: 100, y: 50, width: 800, height: 600 },
  { hwnd: 11, title: "Browser", processName: "thorium.exe", pid: 2, x: 0, y: 0, width: 1000, height: 700 },
  { hwnd: 12, title: "Minimised", processName: "m.exe", pid: 4, x: -32000, y: -32000, width: 160, height: 28 },
  ...Array.from({ length: 8 }, (_, i) => ({
    hwnd: 20 + i,
    title: `W${i}`,
    processName: "w.exe",
    pid: 3,
    x: 0,
    y: 0,
    width: 10,
    height: 10,
  })),
];

const SAVE_AS_DIALOG = {
  windowId: "native_99",
  title: "Save As",
  processName: "editor.exe",
  bounds: { x: 0, y: 0, width: 100, height: 100 },
  hwnd: 99,
  ownerWindowId: "native_10",
};

type Answers = Record<string, (args: Record<string, unknown>) => unknown>;

function makeDesktop(answers: Answers = {}, extra: Partial<DesktopAutomationDeps> = {}) {
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  const opened: string[] = [];
  const paused: number[] = [];
  const timers = {
    setTimeout: (cb: () => void, ms: number) => (paused.push(ms), setTimeout(cb, 0)),
    clearTimeout: (h: unknown) => clearTimeout(h as never),
  };
  const now = { value: 1000 };
  let drawn = 0;
  const desktop = new DesktopAutomationService({
    door: {
      isShell: () => true,
      isWindows: () => true,
      invoke: async <T>(cmd: string, args: Record<string, unknown> = {}) => {
        calls.push({ cmd, args });
        if (cmd === "list_native_windows") return ((answers.list_native_windows ?? (() => ROWS))(args) ?? null) as T;
        return ((answers[cmd] ?? (() => null))(args) ?? null) as T;
      },
      execute: async () => ({ code: 0, stdout: "", stderr: "" }),
      openUrl: async (url) => void opened.push(url),
    },
    clock: { now: () => now.value },
    timers,
    runWait: new RunWaitService({ now: () => now.value, ...timers }, console),
    world: {
      ensureLoaded: async () => ({}) as never,
      upsertLocation: () => ({ id: "loc_1" }) as never,
      appendTimeline: () => {},
      findLocationByLastNativeWindowId: () => undefined,
      recordResolutionOutcome: () => {},
      syncFromNativeWindows: () => {},
    },
    settings: () => ({ browserAutomation: { cdpEnabled: true, port: 9222 }, automation: { visionClick: false } }),
    cdp: { sessionForWindow: async () => null },
    isChromiumProcess: () => true,
    random: (length) => String(++drawn).padStart(length, "0"),
    ...extra,
  });
  return { desktop, calls, opened, now, paused, clicks: () => calls.filter((c) => c.cmd === "click_screen_native") };
}

describe("step normalisation", () => {
  it.each([
    [" Tap ", "click"],
    ["PRESS", "click"],
    ["hotkey", "keys"],
    ["shortcut", "keys"],
    ["sleep", "wait"],
  ])("%j is %s", (name, expected) => expect(normalizeActionName(name)).toBe(expected));

  it.each([
    ["a shortcut", "click", { shortcut: "ctrl + shift + s" }, { type: "keys", keys: ["ctrl", "shift", "s"] }],
    ["a type with a prompt", "type", { prompt: "hi" }, { type: "type", text: "hi" }],
    ["a tap type", "click", { type: " Tap " }, { type: "click" }],
    ["keys as text", "keys", { keys: "ctrl+l" }, { type: "keys", keys: ["ctrl", "l"] }],
  ])("%s", (_name, action, params, expected) => {
    expect(normalizeStepParams(action, params)).toMatchObject(expected);
  });

  it.each([
    [{ target: "the Save button" }, { text: "save", controlTypeHint: "button" }],
    [{ description: "Search box" }, { text: "search", controlTypeHint: "edit" }],
    [{ target: "Button" }, { text: "button", controlTypeHint: "button" }],
    [{ target: "Save", x: 3 }, null],
    [{ target: "  " }, null],
  ])("text target of %j", (params, expected) => expect(extractTextTarget(params)).toEqual(expected));

  it.each([
    ["thorium.exe", true],
    ["Opera_GX.exe ", true],
    ["simbrowser.exe", true],
    ["editor.exe", false],
    ["", false],
  ])("isBrowserProcess(%j) is %s", (name, expected) => expect(isBrowserProcess(name)).toBe(expected));

  it("repairs a missing scheme colon", () => expect(repairUrlScheme(" HTTPS//a.test ")).toBe("HTTPS://a.test"));
});

describe("click resolution", () => {
  it("takes a screen point without asking UI Automation", async () => {
    const { desktop, calls, clicks } = makeDesktop();
    await desktop.refreshNativeWindows();
    await desktop.startSession("native_10");
    const result = await desktop.executeAction("click", { screenX: 10.4, screenY: 20, target: "Save" }, USER);
    expect(result).toMatchObject({ success: true, message: "click at (10,20)" });
    expect(calls.some((c) => c.cmd.includes("ui_element"))).toBe(false);
    expect(clicks()[0].args).toMatchObject({ screenX: 10, screenY: 20, button: "left" });
  });

  it("reports an anchor's method with meta", async () => {
    const { desktop } = makeDesktop({
      resolve_ui_element: () => ({ found: true, method: "uia_automation_id", screenX: 5, screenY: 6 }),
    });
    await desktop.refreshNativeWindows();
    await desktop.startSession("native_10");
    expect(await desktop.executeAction("click", { elementAnchor: { automationId: "a" } }, USER)).toMatchObject({
      message: "click uia_automation_id (5,6)",
      meta: { elementResolved: true, elementMethod: "uia_automation_id" },
    });
  });

  it("clicks nothing when a text target is found nowhere", async () => {
    const { desktop, clicks } = makeDesktop({ find_ui_element_by_text: () => ({ found: false }) });
    await desktop.refreshNativeWindows();
    await desktop.startSession("native_10");
    expect(await desktop.executeAction("click", { target: "the Save button" }, USER)).toMatchObject({
      success: false,
      failureReason: "resolution",
      message: 'click: target text "save" not found in the UI tree; nothing clicked',
    });
    expect(clicks()).toEqual([]);
  });

  it("falls from an anchor that resolves nowhere to the step's text target", async () => {
    const { desktop } = makeDesktop({
      resolve_ui_element: () => ({ found: false }),
      find_ui_element_by_text: (args) =>
        args.query === "save" && args.controlTypeHint === "button" ? { found: true, screenX: 7.6, screenY: 8 } : null,
    });
    await desktop.refreshNativeWindows();
    await desktop.startSession("native_10");
    const click = await desktop.executeAction(
      "click",
      {
        elementAnchor: { automationId: "gone" },
        target: "Save button",
      },
      USER,
    );
    expect(click).toMatchObject({ message: "click uia_text (8,8)", meta: { elementMethod: "uia_text" } });
  });

  it("maps a normalised relative point onto the window", async () => {
    const { desktop, clicks } = makeDesktop();
    await desktop.refreshNativeWindows();
    await desktop.startSession("native_10");
    await desktop.executeAction("click", { normalizedRel: true, relX: 0.25 }, USER);
    expect(clicks()[0].args).toMatchObject({ screenX: 300, screenY: 350 });
  });
});

describe("sessions", () => {
  it("caps at 8, counts ids, and keeps a dialog session outside the cap", async () => {
    const { desktop, clicks } = makeDesktop();
    await desktop.refreshNativeWindows();
    const ids = [];
    for (let i = 0; i < 8; i++) ids.push((await desktop.startSession(`native_${20 + i}`)).id);
    expect(new Set(ids).size).toBe(8);
    expect(ids[0]).toBe("da_1000_1");
    await expect(desktop.startSession("native_10")).rejects.toThrow("Maximum concurrent sessions (8) reached.");
    desktop.registerTransientNativeWindow(SAVE_AS_DIALOG);
    expect((await desktop.executeAction("click", { windowId: "native_99", relX: 1, relY: 2 }, USER)).success).toBe(
      true,
    );
    expect(clicks()[0].args.hwnd).toBe(99);
    desktop.unregisterTransientNativeWindow("native_99");
    expect(desktop.getAllSessionsSync().some((s) => s.target_window_id === "native_99")).toBe(false);
    expect(desktop.getNativeWindowsSnapshot().some((w) => w.id === "native_99")).toBe(false);
  });

  it("fails without any session", async () => {
    const { desktop } = makeDesktop();
    expect(await desktop.executeAction("click", {}, USER)).toMatchObject({
      success: false,
      failureReason: "resolution",
      message: "No active desktop control session",
    });
  });
});

describe("navigate", () => {
  it("opens the URL once without a tracked window", async () => {
    const { desktop, opened } = makeDesktop();
    expect((await desktop.executeAction("navigate", { url: "https//a.test/" }, USER)).success).toBe(true);
    expect(opened).toEqual(["https://a.test/"]);
  });

  it("falls to navigate_browser_to_url once when DevTools has no page", async () => {
    const { desktop, calls } = makeDesktop();
    await desktop.refreshNativeWindows();
    await desktop.startSession("native_11");
    expect((await desktop.executeAction("navigate", { url: "https://a.test/" }, USER)).success).toBe(true);
    expect(calls.filter((c) => c.cmd === "navigate_browser_to_url")).toEqual([
      { cmd: "navigate_browser_to_url", args: { hwnd: 11, url: "https://a.test/" } },
    ]);
    expect(await desktop.cdpScrapePage("native_11")).toBeNull();
  });

  it("uses a DevTools page session when one matches the title, and always closes it", async () => {
    const closed: string[] = [];
    const asked: [string, number][] = [];
    const session = (name: string, navigated: boolean) => ({
      navigate: async () => navigated,
      pageText: async () => ({ text: "Example", url: "https://a.test/" }),
      close: async () => void closed.push(name),
    });
    let next = session("first", true);
    const { desktop, calls } = makeDesktop(
      {},
      {
        cdp: { sessionForWindow: async (title, port) => (asked.push([title, port]), next) },
        settings: () => ({ browserAutomation: { cdpEnabled: true, port: 0 }, automation: { visionClick: false } }),
      },
    );
    await desktop.refreshNativeWindows();
    await desktop.startSession("native_11");
    expect((await desktop.executeAction("navigate", { url: "https://a.test/" }, USER)).success).toBe(true);
    expect(await desktop.cdpScrapePage("native_11")).toEqual({ text: "Example", url: "https://a.test/" });
    next = session("refusing", false);
    await desktop.executeAction("navigate", { url: "https://a.test/" }, USER);
    expect(asked[0]).toEqual(["Browser", 9222]);
    expect(closed).toEqual(["first", "first", "refusing"]);
    expect(calls.filter((c) => c.cmd === "navigate_browser_to_url")).toHaveLength(1);
  });
});

describe("the macro recorder", () => {
  it("sees a masked typed text as a masked step", async () => {
    const { desktop } = makeDesktop();
    const events: unknown[] = [];
    desktop.setMacroRecorderSink({ recordEvent: (kind, _id, params) => events.push({ kind, params }) });
    await desktop.refreshNativeWindows();
    await desktop.startSession("native_10");
    await desktop.executeAction("type", { text: "s3cret", secretRef: "vault.pw" }, USER);
    expect(events).toEqual([
      { kind: "type", params: expect.objectContaining({ text: "", masked: true, secretRef: "vault.pw" }) },
    ]);
  });

  // Without a tracked session the wait and the navigate resolve no window; the recorder gets them
  // with window id "" so its only-scope-window rule can file them.
  it.each([
    ["wait", { ms: 5 }],
    ["navigate", { url: "https://a.test/" }],
  ])('reports a windowless %s with window id ""', async (action, params) => {
    const { desktop } = makeDesktop();
    const events: { kind: string; windowId: string }[] = [];
    desktop.setMacroRecorderSink({ recordEvent: (kind, windowId) => events.push({ kind, windowId }) });
    await desktop.refreshNativeWindows();
    expect((await desktop.executeAction(action, params, USER)).success).toBe(true);
    expect(events).toEqual([{ kind: action, windowId: "" }]);
  });
});

function fakeCapture(label = "Shared tab") {
  const streams: (CaptureStream & { stopped: boolean; end(): void })[] = [];
  let refusal: string | null = null;
  const access = {
    pick: async () => {
      if (refusal) throw new Error(refusal);
      let ended = () => {};
      const stream = {
        label,
        width: 640,
        height: 480,
        stopped: false,
        onEnded: (listener: () => void) => void (ended = listener),
        stop: () => void (stream.stopped = true),
        end: () => ended(),
      };
      streams.push(stream);
      return stream;
    },
    grabFramePng: async (stream: CaptureStream) => (stream === streams.at(-1) ? "data:image/png;base64,iVBORw0" : null),
  };
  return { access, streams, refuse: (message: string) => void (refusal = message) };
}

async function trackedDesktop(answers: Answers = {}, extra: Partial<DesktopAutomationDeps> = {}) {
  const capture = fakeCapture();
  const setup = makeDesktop(answers, { screenCapture: capture.access, ...extra });
  await setup.desktop.refreshNativeWindows();
  await setup.desktop.startSession("native_10");
  return { ...setup, capture };
}

describe("capture windows and mirrors", () => {
  it("stacks shares first and mirrors after them, and drops a share whose stream ends", async () => {
    const { desktop, capture, calls } = await trackedDesktop();
    const first = await desktop.addRealWindow();
    const second = await desktop.addRealWindow();
    expect([first.windowId, second.windowId]).toEqual(["win_1000_00001", "win_1000_00002"]);
    expect(await desktop.addCaptureForSession("native_10")).toEqual({ ok: true });
    expect(calls.map((c) => c.cmd)).toContain("focus_native_window");
    const windows = desktop.getVirtualWindows();
    expect(windows.slice(0, 3).map((w) => [w.id, w.z_index, w.bounds.x])).toEqual([
      ["win_1000_00002", 0, 80],
      ["win_1000_00001", 1, 50],
      ["native_10", 2, 100],
    ]);
    expect(windows.some((w) => w.mirrors_native_window_id)).toBe(false);
    expect(desktop.hasMirrorCapture("native_10")).toBe(true);
    expect(desktop.getStream("native_10")).toBe(capture.streams[2]);

    capture.streams[0].end();
    expect(desktop.getVirtualWindows().some((w) => w.id === "win_1000_00001")).toBe(false);
    expect(desktop.getStream("win_1000_00002")).toBe(capture.streams[1]);
  });

  it("replaces an earlier mirror and removes it with its session", async () => {
    const { desktop, capture } = await trackedDesktop();
    await desktop.addCaptureForSession("native_10");
    await desktop.addCaptureForSession("native_10");
    expect(capture.streams.map((s) => s.stopped)).toEqual([true, false]);
    expect(desktop.getStream("native_10")).toBe(capture.streams[1]);
    desktop.stopSession("native_10");
    expect(capture.streams[1].stopped).toBe(true);
    expect(desktop.hasMirrorCapture("native_10")).toBe(false);
  });

  it("keeps the earlier mirror when the picker is refused", async () => {
    const { desktop, capture } = await trackedDesktop();
    await desktop.addCaptureForSession("native_10");
    capture.refuse("Permission denied");
    expect(await desktop.addCaptureForSession("native_10")).toEqual({
      ok: false,
      error: "Screen sharing is not available here: Permission denied",
    });
    expect(capture.streams[0].stopped).toBe(false);
  });

  it.each([
    ["no session", "native_11", "Start a Track session for this window first."],
    [
      "a capture session",
      "win",
      "Session mirror is only for native OS windows (native_*). This session already is screen capture.",
    ],
    ["an invalid handle", "native_0", "Invalid native window id."],
  ])("refuses a mirror for %s", async (_name, id, error) => {
    const { desktop } = await trackedDesktop();
    const share = (await desktop.addRealWindow()).windowId!;
    await desktop.startSession(share);
    desktop.registerTransientNativeWindow({
      windowId: "native_0",
      title: "Odd",
      processName: "x.exe",
      bounds: { x: 0, y: 0, width: 1, height: 1 },
      hwnd: 0,
    });
    expect(await desktop.addCaptureForSession(id === "win" ? share : id)).toEqual({ ok: false, error });
  });

  it("captures the mirror's frame, else the native window's screen area, never a minimised one", async () => {
    const { desktop, calls } = await trackedDesktop({ capture_window_png: () => "iVBORnative" });
    expect(await desktop.captureWindowFrameBase64Png("native_10")).toBe("iVBORnative");
    expect(calls.at(-1)).toEqual({ cmd: "capture_window_png", args: { hwnd: 10, maxWidth: 1280 } });
    const before = calls.length;
    expect(await desktop.captureWindowFrameBase64Png("native_12", 600)).toBeNull();
    expect(calls.length).toBe(before);
    await desktop.addCaptureForSession("native_10");
    expect(await desktop.captureVideoFrameAsBase64Png("native_10")).toBe("iVBORw0");
    expect(await desktop.captureWindowFrameBase64Png("native_10")).toBe("iVBORw0");
    expect(await desktop.captureVideoFrameAsBase64Png("native_11")).toBeNull();
  });
});

describe("session targets", () => {
  it("sends input aimed at a capture window to the latest native session, and refuses it without one", async () => {
    const capture = fakeCapture();
    const { desktop, clicks } = makeDesktop({}, { screenCapture: capture.access });
    await desktop.refreshNativeWindows();
    const share = (await desktop.addRealWindow()).windowId!;
    await desktop.startSession(share);
    expect(await desktop.executeAction("click", { windowId: share, relX: 1, relY: 1 }, USER)).toMatchObject({
      success: false,
      failureReason: "resolution",
      message: expect.stringMatching(/^Screen-capture \(win_\*\) mirrors the screen only/),
    });
    await desktop.startSession("native_10");
    expect(await desktop.executeAction("click", { windowId: share, relX: 1, relY: 1 }, USER)).toMatchObject({
      success: true,
      message: "click at (101,51)",
    });
    expect(clicks().map((c) => c.args.hwnd)).toEqual([10]);
  });

  it("keeps a dialog's session outside the cap, so eight ordinary sessions still start", async () => {
    const { desktop } = makeDesktop();
    await desktop.refreshNativeWindows();
    desktop.registerTransientNativeWindow(SAVE_AS_DIALOG);
    for (let i = 0; i < 8; i++) await desktop.startSession(`native_${20 + i}`);
    expect(desktop.getAllSessionsSync()).toHaveLength(9);
    await expect(desktop.startSession("native_10")).rejects.toThrow("Maximum concurrent sessions (8) reached.");
  });

  it("mirrors workspace pages as sessions that count toward the cap and survive a stop", async () => {
    const { desktop, now } = makeDesktop();
    await desktop.refreshNativeWindows();
    const page = (id: string, title: string) => ({ surfaceId: id, title, driverId: "cdp-browser" });
    desktop.registerEnvironmentSessions("ws_1", [
      page("environment:ws_1:surface:a", "A"),
      page("environment:ws_1:surface:b", "B"),
    ]);
    now.value = 2000;
    desktop.touchEnvironmentSession("environment:ws_1:surface:a");
    now.value = 3000;
    desktop.registerEnvironmentSessions("ws_1", [
      { ...page("environment:ws_1:surface:a", "A2"), nativeWindowId: "native_11" },
    ]);
    expect(desktop.getAllSessionsSync()).toEqual([
      {
        id: "environment:ws_1:surface:a",
        target_window_id: "environment:ws_1:surface:a",
        target_title: "A2",
        target_process: "cdp-browser",
        started_at: 1000,
        last_action_at: 2000,
        action_count: 1,
        state: "active",
        scope: "environment",
        environment_id: "ws_1",
        driver_id: "cdp-browser",
        native_window_id: "native_11",
      },
    ]);
    for (let i = 0; i < 7; i++) await desktop.startSession(`native_${20 + i}`);
    await expect(desktop.startSession("native_27")).rejects.toThrow("Maximum concurrent sessions (8) reached.");
    desktop.emergencyStop();
    expect(desktop.getHostSessionsSync()).toEqual([]);
    expect(desktop.getAllSessionsSync()).toHaveLength(1);
    desktop.unregisterEnvironmentSessions("ws_1");
    expect(desktop.getAllSessionsSync()).toEqual([]);
  });

  it("refreshes the world's locations of tracked windows from a new listing", async () => {
    const synced: string[][] = [];
    const { desktop } = makeDesktop();
    await desktop.refreshNativeWindows();
    await desktop.startSession("native_11");
    const world = (desktop as unknown as { deps: DesktopAutomationDeps }).deps.world;
    world.syncFromNativeWindows = (windows) => void synced.push(windows.map((w) => w.id));
    await desktop.refreshNativeWindows();
    expect(synced).toEqual([["native_11"]]);
  });
});

describe("waits", () => {
  it.each([
    ["elapses", null, { success: true }],
    ["is skipped", (wait: RunWaitService) => void wait.skip(), { success: true }],
    [
      "is cancelled",
      (wait: RunWaitService) => wait.cancelAll(),
      { success: false, message: "wait cancelled (run stopped)" },
    ],
  ])("a wait that %s", async (_name, act, expected) => {
    vi.useFakeTimers();
    try {
      const clock = { now: () => Date.now() };
      const timers = {
        setTimeout: (cb: () => void, ms: number) => setTimeout(cb, ms),
        clearTimeout: (h: unknown) => clearTimeout(h as never),
      };
      const runWait = new RunWaitService({ ...clock, ...timers }, console);
      const { desktop } = makeDesktop({}, { runWait, clock, timers });
      let settled: unknown = null;
      const pending = desktop.executeAction("sleep", { duration: 2500 }, USER).then((r) => (settled = r));
      await vi.advanceTimersByTimeAsync(0);
      expect(runWait.getActive()).toMatchObject({ kind: "wait", label: "Waiting 2.5 s", totalMs: 2500 });
      if (act) act(runWait);
      await vi.advanceTimersByTimeAsync(2499);
      // Only skipping or cancelling ends the wait early.
      expect(settled === null).toBe(act === null);
      await vi.advanceTimersByTimeAsync(1);
      await pending;
      expect(settled).toMatchObject(expected);
    } finally {
      vi.useRealTimers();
    }
  });

  it("clamps a long wait to two minutes", async () => {
    const holds: number[] = [];
    const { desktop } = makeDesktop({}, { runWait: { hold: async (d) => (holds.push(d.totalMs), "elapsed") } });
    await desktop.executeAction("wait", { timeout: 999_999 }, USER);
    expect(holds).toEqual([120_000]);
  });
});

describe("the clipboard", () => {
  it.each([
    ["the shell's clipboard", true, { code: 0, stdout: "abc\r\n" }, undefined, "abc"],
    ["an empty shell clipboard", true, { code: 0, stdout: "" }, undefined, null],
    ["the page's clipboard off Windows", false, { code: 0, stdout: "no" }, async () => "xyz", "xyz"],
    ["a failed read falling to the page", true, { code: 1, stdout: "" }, async () => "page", "page"],
    ["a refused page clipboard", false, { code: 0, stdout: "" }, async () => Promise.reject(new Error("denied")), null],
    ["no page clipboard", false, { code: 0, stdout: "" }, undefined, null],
  ])("reads %s", async (_name, windows, output, browserClipboard, expected) => {
    const base = makeDesktop().desktop as unknown as { deps: DesktopAutomationDeps };
    const { desktop } = makeDesktop(
      {},
      {
        door: {
          ...base.deps.door,
          isWindows: () => windows,
          execute: async () => ({ ...output, stderr: "" }),
        },
        browserClipboard,
      },
    );
    expect(await desktop.readClipboardText()).toBe(expected);
  });
});

describe("native input", () => {
  it.each([
    ["click", { relX: 1, relY: 1 }, "click_screen_native", { button: "left" }, "click at (101,51)", [120]],
    ["type", { prompt: "hi" }, "type_text_native", { text: "hi" }, "typed text", [80]],
    ["hotkey", { keys: "ctrl + s" }, "send_keys_native", { keys: ["ctrl", "s"] }, "keys: ctrl+s", [120]],
    ["scroll", {}, "scroll_native", { delta: 3 }, "scroll 3", [80]],
    ["scroll", { delta: 2.7 }, "scroll_native", { delta: 2 }, "scroll 2", [80]],
    ["scroll", { amount: "lots" }, "scroll_native", { delta: 3 }, "scroll 3", [80]],
    ["focus", {}, "focus_native_window", { hwnd: 10 }, "Focused native_10", [200]],
  ])("%s %j sends %s and pauses its fixed time", async (action, params, cmd, args, message, pauses) => {
    const { desktop, calls, paused } = makeDesktop();
    await desktop.refreshNativeWindows();
    await desktop.startSession("native_10");
    const result = await desktop.executeAction(action, params, USER);
    expect(result).toMatchObject({ success: true, message });
    expect(calls.at(-1)).toMatchObject({ cmd, args });
    expect(paused).toEqual(pauses);
  });

  it.each([
    ["type", {}, "type: missing text (use text, content, prompt, or message)", []],
    ["keys", { keys: [] }, "keys: missing keys[]", []],
    ["move", {}, "move is not implemented yet — use click at target coordinates instead.", []],
    [
      "drag",
      {},
      'No handler for action type "drag" on native_10. Use click, type, keys, scroll, navigate, wait, or focus.',
      [400],
    ],
  ])("refuses %s %j", async (action, params, message, pauses) => {
    const { desktop, paused } = makeDesktop();
    await desktop.refreshNativeWindows();
    await desktop.startSession("native_10");
    expect(await desktop.executeAction(action, params, USER)).toMatchObject({ success: false, message });
    expect(paused).toEqual(pauses);
  });

  it("refuses to navigate a window that is not a browser, typing nothing", async () => {
    const { desktop, calls, opened } = makeDesktop();
    await desktop.refreshNativeWindows();
    await desktop.startSession("native_10");
    const before = calls.length;
    expect(await desktop.executeAction("navigate", { url: "https://a.test/" }, USER)).toMatchObject({
      success: false,
      failureReason: "resolution",
      message: 'navigate: "editor.exe" is not a browser window',
    });
    expect(calls.slice(before)).toEqual([]);
    expect(opened).toEqual([]);
  });
});

describe("the dispatch gate on someone else's inputs", () => {
  type Seen = { kind: string; key?: string; via?: string; on?: string | null; windowId: string };
  const DELETE = { name: "Delete", controlType: "Button", automationId: "deleteButton" };

  async function gated(answers: Answers, refuse: (seen: Seen) => boolean = () => false) {
    const kit = makeDesktop(answers);
    await kit.desktop.refreshNativeWindows();
    await kit.desktop.startSession("native_10");
    const seen: Seen[] = [];
    const gate: DispatchGate = async (input) => {
      const entry: Seen =
        input.kind === "click"
          ? { kind: "click", on: input.element?.name ?? null, windowId: input.windowId }
          : { kind: "key", key: input.key, via: input.via, on: input.focused?.name ?? null, windowId: input.windowId };
      seen.push(entry);
      return refuse(entry) ? { proceed: false, message: "The user denied: press it." } : { proceed: true };
    };
    const sent = () =>
      kit.calls
        .filter((c) =>
          ["send_keys_native", "type_text_native", "click_screen_native", "uia_post_state"].includes(c.cmd),
        )
        .map((c) =>
          c.cmd === "uia_post_state"
            ? "focus?"
            : `${c.cmd}:${JSON.stringify(c.args.keys ?? c.args.text ?? [c.args.screenX, c.args.screenY])}`,
        );
    return { ...kit, seen, gate, sent };
  }

  const focusedDelete = { uia_post_state: () => ({ focused: { identity: DELETE } }) };

  it("sends a chord whole on the user's own road", async () => {
    const t = await gated(focusedDelete);
    await t.desktop.executeAction("keys", { windowId: "native_10", keys: ["shift", "tab", "space"] }, USER);
    expect(t.sent()).toEqual(['send_keys_native:["shift","tab","space"]']);
  });

  it.each<[string, unknown, string[]]>([
    [
      "a chord that moves the focus itself",
      ["shift", "tab", "shift", "tab", "space"],
      ['send_keys_native:["shift","tab","shift","tab"]', "focus?", 'send_keys_native:["shift","space"]'],
    ],
    ["an activation key first", ["space", "shift"], ["focus?", 'send_keys_native:["space","shift"]']],
    ["a text chord", "ctrl+enter", ['send_keys_native:["ctrl"]', "focus?", 'send_keys_native:["ctrl","enter"]']],
    [
      "two activation keys",
      ["enter", "tab", "Space"],
      ["focus?", 'send_keys_native:["enter","tab"]', "focus?", 'send_keys_native:["Space"]'],
    ],
  ])("judges %s at each activation key, with the keys before it sent and released", async (_name, keys, sent) => {
    const t = await gated(focusedDelete);
    const result = await t.desktop.executeAction("keys", { windowId: "native_10", keys }, agentActor(t.gate));
    expect(result.success).toBe(true);
    expect(t.sent()).toEqual(sent);
    expect(t.seen.every((s) => s.kind === "key" && s.on === "Delete" && s.windowId === "native_10")).toBe(true);
  });

  it("stops before a refused key: nothing after it is sent, and the step fails under policy", async () => {
    const t = await gated(focusedDelete, () => true);
    const result = await t.desktop.executeAction(
      "hotkey",
      { windowId: "native_10", keys: ["shift", "tab", "space", "a"] },
      agentActor(t.gate),
    );
    expect(result).toMatchObject({ success: false, failureReason: "policy", message: "The user denied: press it." });
    expect(t.sent()).toEqual(['send_keys_native:["shift","tab"]', "focus?"]);
  });

  it("types text in pieces, judging each line break by the focus", async () => {
    const t = await gated(focusedDelete);
    await t.desktop.executeAction("type", { windowId: "native_10", text: "ab\r\ncd\ne" }, agentActor(t.gate));
    expect(t.sent()).toEqual([
      'type_text_native:"ab"',
      "focus?",
      'type_text_native:"\\r\\ncd"',
      "focus?",
      'type_text_native:"\\ne"',
    ]);
    expect(t.seen.map((s) => [s.via, s.on])).toEqual([
      ["text", "Delete"],
      ["text", "Delete"],
    ]);
  });

  it("judges a click by the element at the point the locator chose, not by the step's label", async () => {
    const t = await gated({
      find_ui_element_by_text: (args) =>
        args.query === "send" ? { found: true, screenX: 370, screenY: 182, matchedName: "Send" } : null,
      capture_ui_element_at: (args) => (args.screenX === 370 ? { name: "Send", controlType: "Button" } : null),
    });
    const result = await t.desktop.executeAction(
      "press",
      { windowId: "native_10", label: "Archive", selector: "Send" },
      agentActor(t.gate),
    );
    expect(result.success).toBe(true);
    expect(t.seen).toEqual([{ kind: "click", on: "Send", windowId: "native_10" }]);
    expect(t.clicks()).toHaveLength(1);
  });

  it("judges the window the fallback chose for a step without a window, and a click params turn into", async () => {
    const t = await gated({ capture_ui_element_at: () => DELETE }, (seen) => seen.kind === "click");
    const result = await t.desktop.executeAction(
      "focus",
      { type: "click", screenX: 5, screenY: 6 },
      agentActor(t.gate),
    );
    expect(result).toMatchObject({ success: false, failureReason: "policy" });
    expect(t.seen).toEqual([{ kind: "click", on: "Delete", windowId: "native_10" }]);
    expect(t.clicks()).toHaveLength(0);
  });

  it("clicks nothing and types nothing when a type step's target cannot be found", async () => {
    const t = await gated({});
    const result = await t.desktop.executeAction(
      "type",
      { windowId: "native_10", target: "To", text: "x" },
      agentActor(t.gate),
    );
    expect(result).toMatchObject({ success: false, failureReason: "resolution" });
    expect(t.sent()).toEqual([]);
  });
});

describe("what no one but the user may do", () => {
  const OWN = {
    hwnd: 30,
    title: "Corvanthe Halyx",
    processName: "corvanthe-halyx.exe",
    pid: 9,
    x: 0,
    y: 0,
    width: 1400,
    height: 900,
  };
  const OWN_DIALOG = {
    ...SAVE_AS_DIALOG,
    windowId: "native_31",
    hwnd: 31,
    title: "Approve?",
    processName: "x.exe",
    ownerWindowId: "native_30",
  };
  const inputs = (calls: { cmd: string }[]) =>
    calls.filter((c) =>
      ["send_keys_native", "type_text_native", "click_screen_native", "focus_native_window"].includes(c.cmd),
    );
  const passAll = agentActor(() => ({ proceed: true }));

  async function kit(answers: Answers = {}) {
    const t = makeDesktop({ list_native_windows: () => [...ROWS, OWN], ...answers });
    await t.desktop.refreshNativeWindows();
    await t.desktop.startSession("native_10");
    await t.desktop.startSession("native_30");
    return t;
  }

  it.each<[string, Record<string, unknown>]>([
    ["keys", { keys: ["shift", "tab"] }],
    ["keys", { keys: ["space"] }],
    ["click", { screenX: 5, screenY: 5 }],
    ["type", { text: "x" }],
    ["focus", {}],
    ["scroll", { delta: 1 }],
  ])("refuses an agent's %s %j on the application's own window, and sends nothing", async (action, params) => {
    const t = await kit();
    const before = inputs(t.calls).length;
    for (const actor of [passAll, { kind: "live" as const, gate: () => ({ proceed: true as const }) }])
      expect(await t.desktop.executeAction(action, { windowId: "native_30", ...params }, actor)).toMatchObject({
        success: false,
        failureReason: "policy",
        message: OWN_WINDOW_REFUSAL,
      });
    expect(inputs(t.calls).slice(before)).toEqual([]);
    // The user's own focus of it goes through.
    expect((await t.desktop.executeAction("focus", { windowId: "native_30" }, USER)).success).toBe(true);
  });

  it("refuses an agent's input on a dialog the application's window owns", async () => {
    const t = await kit();
    t.desktop.registerTransientNativeWindow(OWN_DIALOG);
    await t.desktop.startSession("native_31");
    expect(await t.desktop.executeAction("keys", { windowId: "native_31", keys: ["tab"] }, passAll)).toMatchObject({
      message: OWN_WINDOW_REFUSAL,
    });
  });

  it.each<[string, Record<string, unknown>]>([
    ["an anchor that is not found", { elementAnchor: { name: "Gone" } }],
    ["no locator at all", {}],
  ])("clicks nothing for an agent's click with %s; the user's clicks the window's centre", async (_name, params) => {
    const t = await kit({ capture_ui_element_at: () => ({ name: "Archive", controlType: "Button" }) });
    expect(await t.desktop.executeAction("click", { windowId: "native_10", ...params }, passAll)).toMatchObject({
      success: false,
      failureReason: "resolution",
      message: ELEMENT_NOT_FOUND,
    });
    expect(t.calls.filter((c) => c.cmd === "click_screen_native")).toEqual([]);
    expect((await t.desktop.executeAction("click", { windowId: "native_10", ...params }, USER)).success).toBe(true);
    expect(t.calls.filter((c) => c.cmd === "click_screen_native")).toMatchObject([
      { args: { screenX: 500, screenY: 350 } },
    ]);
  });

  it.each([USER, passAll])(
    "refuses a chord with a token the native side cannot read before pressing any of it",
    async (actor) => {
      const t = await kit();
      const before = inputs(t.calls).length;
      expect(
        await t.desktop.executeAction("keys", { windowId: "native_10", keys: ["shift", "tab", "space", "f13"] }, actor),
      ).toMatchObject({ success: false, message: "unknown key token: f13" });
      expect(
        await t.desktop.executeAction("keys", { windowId: "native_10", keys: ["en\u200bter"] }, actor),
      ).toMatchObject({
        success: false,
        message: "unknown key token: en\u200bter",
      });
      expect(inputs(t.calls).slice(before)).toEqual([]);
    },
  );
});
