import { describe, expect, it } from "vitest";
import { RunWaitService } from "../missions/runWaitService";
import {
  DesktopAutomationService,
  extractTextTarget,
  isBrowserProcess,
  normalizeActionName,
  normalizeStepParams,
  repairUrlScheme,
} from "./desktopAutomationService";

const ROWS = [
  { hwnd: 10, title: "Editor", processName: "editor.exe", pid: 1, x: 100, y: 50, width: 800, height: 600 },
  { hwnd: 11, title: "Browser", processName: "thorium.exe", pid: 2, x: 0, y: 0, width: 1000, height: 700 },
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

function makeDesktop(answers: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  const opened: string[] = [];
  const timers = {
    setTimeout: (cb: () => void) => setTimeout(cb, 0),
    clearTimeout: (h: unknown) => clearTimeout(h as never),
  };
  const now = { value: 1000 };
  const desktop = new DesktopAutomationService({
    door: {
      isShell: () => true,
      isWindows: () => true,
      invoke: async <T>(cmd: string, args: Record<string, unknown> = {}) => {
        calls.push({ cmd, args });
        if (cmd === "list_native_windows") return ROWS as T;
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
    },
    settings: () => ({ browserAutomation: { cdpEnabled: true, port: 9222 }, automation: { visionClick: false } }),
    cdp: { sessionForWindow: async () => null },
    isChromiumProcess: () => true,
  });
  return { desktop, calls, opened, clicks: () => calls.filter((c) => c.cmd === "click_screen_native") };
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
    const result = await desktop.executeAction("click", { screenX: 10.4, screenY: 20, target: "Save" });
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
    expect(await desktop.executeAction("click", { elementAnchor: { automationId: "a" } })).toMatchObject({
      message: "click uia_automation_id (5,6)",
      meta: { elementResolved: true, elementMethod: "uia_automation_id" },
    });
  });

  it("clicks nothing when a text target is found nowhere", async () => {
    const { desktop, clicks } = makeDesktop({ find_ui_element_by_text: () => ({ found: false }) });
    await desktop.refreshNativeWindows();
    await desktop.startSession("native_10");
    expect(await desktop.executeAction("click", { target: "the Save button" })).toMatchObject({
      success: false,
      failureReason: "resolution",
      message: 'click: target text "save" not found in the UI tree; nothing clicked',
    });
    expect(clicks()).toEqual([]);
  });

  it("maps a normalised relative point onto the window", async () => {
    const { desktop, clicks } = makeDesktop();
    await desktop.refreshNativeWindows();
    await desktop.startSession("native_10");
    await desktop.executeAction("click", { normalizedRel: true, relX: 0.25 });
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
    desktop.registerTransientNativeWindow({
      windowId: "native_99",
      title: "Save As",
      processName: "editor.exe",
      bounds: { x: 0, y: 0, width: 100, height: 100 },
      hwnd: 99,
      ownerWindowId: "native_10",
    });
    expect((await desktop.executeAction("click", { windowId: "native_99", relX: 1, relY: 2 })).success).toBe(true);
    expect(clicks()[0].args.hwnd).toBe(99);
    desktop.unregisterTransientNativeWindow("native_99");
    expect(desktop.getAllSessionsSync().some((s) => s.target_window_id === "native_99")).toBe(false);
    expect(desktop.getNativeWindowsSnapshot().some((w) => w.id === "native_99")).toBe(false);
  });

  it("fails without any session", async () => {
    const { desktop } = makeDesktop();
    expect(await desktop.executeAction("click", {})).toMatchObject({
      success: false,
      failureReason: "resolution",
      message: "No active desktop control session",
    });
  });
});

describe("navigate", () => {
  it("opens the URL once without a tracked window", async () => {
    const { desktop, opened } = makeDesktop();
    expect((await desktop.executeAction("navigate", { url: "https//a.test/" })).success).toBe(true);
    expect(opened).toEqual(["https://a.test/"]);
  });

  it("falls to navigate_browser_to_url once when DevTools has no page", async () => {
    const { desktop, calls } = makeDesktop();
    await desktop.refreshNativeWindows();
    await desktop.startSession("native_11");
    expect((await desktop.executeAction("navigate", { url: "https://a.test/" })).success).toBe(true);
    expect(calls.filter((c) => c.cmd === "navigate_browser_to_url")).toEqual([
      { cmd: "navigate_browser_to_url", args: { hwnd: 11, url: "https://a.test/" } },
    ]);
  });
});

describe("the macro recorder", () => {
  it("sees a masked typed text as a masked step", async () => {
    const { desktop } = makeDesktop();
    const events: unknown[] = [];
    desktop.setMacroRecorderSink({ recordEvent: (kind, _id, params) => events.push({ kind, params }) });
    await desktop.refreshNativeWindows();
    await desktop.startSession("native_10");
    await desktop.executeAction("type", { text: "s3cret", secretRef: "vault.pw" });
    expect(events).toEqual([
      { kind: "type", params: expect.objectContaining({ text: "", masked: true, secretRef: "vault.pw" }) },
    ]);
  });
});
