import { USER } from "../desktop/dispatchGate";
import { describe, expect, it, vi } from "vitest";
import type { TrackedWindow } from "../desktop/windowRegistry";
import { bridgeDesktop, bridgeWorkspaces, type BridgeDesktopService } from "./agentBridgeHostDeps";

const bounds = { x: 0, y: 0, width: 400, height: 300 };
const row = (hwnd: number, ownerHwnd: number, title: string) => ({
  hwnd,
  ownerHwnd,
  pid: 9,
  x: 0,
  y: 0,
  width: 200,
  height: 100,
  title,
  className: "#32770",
  processName: "editor.exe",
  isForeground: true,
  enabled: true,
  ownerEnabled: false,
});

function setup(dialogReplies: unknown[]) {
  const windows: TrackedWindow[] = [
    {
      window_id: "native_2",
      id: "native_2",
      title: "Inbox - Mail",
      process_name: "mail.exe",
      bounds,
      is_visible: true,
      is_minimized: false,
      z_index: 1,
      native_hwnd: 2,
    },
    {
      window_id: "native_1",
      id: "native_1",
      title: "Untitled - Editor",
      process_name: "editor.exe",
      bounds,
      is_visible: true,
      is_minimized: false,
      z_index: 0,
      native_hwnd: 1,
    },
  ];
  const desktop = {
    refreshNativeWindows: vi.fn(async () => ({ ok: true, count: windows.length })),
    getNativeWindowsSnapshot: () => windows.map((w) => ({ ...w })),
    registerTransientNativeWindow: vi.fn(
      (dialog: { windowId: string; title: string; ownerWindowId?: string; hwnd: number }) => {
        if (windows.some((w) => w.id === dialog.windowId)) return;
        windows.push({
          window_id: dialog.windowId,
          id: dialog.windowId,
          title: dialog.title,
          process_name: "editor.exe",
          bounds,
          is_visible: true,
          is_minimized: false,
          z_index: 2,
          native_hwnd: dialog.hwnd,
          is_dialog: true,
          owner_window_id: dialog.ownerWindowId,
        });
      },
    ),
    unregisterTransientNativeWindow: vi.fn(
      (id: string) =>
        void windows.splice(
          windows.findIndex((w) => w.id === id),
          1,
        ),
    ),
    getHostSessionsSync: () => [
      {
        id: "s1",
        target_window_id: "native_1",
        target_title: "Untitled - Editor",
        target_process: "editor.exe",
        started_at: 0,
        last_action_at: null,
        action_count: 3,
        state: "active" as const,
      },
    ],
    ensureSessionForWindowId: vi.fn(async () => {}),
    executeAction: vi.fn(async () => ({ success: true, timestamp: 0 })),
    focusWindow: vi.fn(async () => {}),
    cdpScrapePage: vi.fn(async () => null),
    readClipboardText: vi.fn(async () => null),
    focusedElement: vi.fn(async () => null),
    elementUnderClick: vi.fn(async () => null),
  } satisfies BridgeDesktopService;
  const replies = [...dialogReplies];
  const invoke = vi.fn(async (command: string) => {
    if (command !== "list_native_dialogs") return null;
    const next = replies.shift();
    if (next instanceof Error) throw next;
    return next;
  });
  return { adapter: bridgeDesktop({ desktop, invoke }), desktop, invoke };
}

describe("the bridge's window listing", () => {
  it("lists topmost first with tracking, registers open dialogs and drops closed ones, keeping them through a failed listing", async () => {
    const { adapter, desktop } = setup([
      { foregroundHwnd: 65552, dialogs: [row(65552, 1, "Save As")] },
      new Error("listing failed"),
      { foregroundHwnd: 0, dialogs: [] },
    ]);
    const first = await adapter.listWindows();
    expect(first.map((w) => [w.id, w.tracked])).toEqual([
      ["native_1", true],
      ["native_2", false],
      ["native_65552", false],
    ]);
    expect(first[2]).toMatchObject({ title: "Save As", isDialog: true, ownerId: "native_1", hwnd: 65552 });
    expect(first[0]).not.toHaveProperty("isDialog");

    expect((await adapter.listWindows()).map((w) => w.id)).toContain("native_65552");
    expect(desktop.unregisterTransientNativeWindow).not.toHaveBeenCalled();
    expect((await adapter.listWindows()).map((w) => w.id)).toEqual(["native_1", "native_2"]);
    expect(desktop.unregisterTransientNativeWindow).toHaveBeenCalledWith("native_65552");
  });

  it("opens the window's control session before an action, and reduces the element under a point", async () => {
    const { adapter, desktop, invoke } = setup([]);
    await adapter.executeAction("type", { windowId: "native_2", text: "hi" }, USER);
    expect(desktop.ensureSessionForWindowId).toHaveBeenCalledWith("native_2");
    expect(desktop.ensureSessionForWindowId.mock.invocationCallOrder[0]).toBeLessThan(
      desktop.executeAction.mock.invocationCallOrder[0],
    );
    invoke.mockResolvedValueOnce({ name: "Send", automationId: "send", controlType: "Button", bounds: {}, hwnd: 2 });
    expect(await adapter.elementAt(10.4, 20.6)).toEqual({ name: "Send", automationId: "send", controlType: "Button" });
    expect(invoke).toHaveBeenLastCalledWith("capture_ui_element_at", { screenX: 10, screenY: 21 });
    expect(adapter.trackedSessions()).toEqual([
      {
        id: "s1",
        targetWindowId: "native_1",
        title: "Untitled - Editor",
        process: "editor.exe",
        state: "active",
        actionCount: 3,
      },
    ]);
  });
});

describe("the bridge's workspaces", () => {
  it("brief each workspace with its page count and first page, and refuse an unknown id", async () => {
    const source = {
      list: () => [{ environmentId: "env_1", name: "Research", state: "stopped", tier: "browser" }],
      getSurfaces: () => [{ title: "Start page" }, { title: "" }],
      ensureStarted: vi.fn(async () => ({})),
    };
    const workspaces = bridgeWorkspaces(source);
    expect(workspaces.list()).toEqual([
      { id: "env_1", name: "Research", state: "stopped", tier: "browser", pages: 2, primary: "Start page" },
    ]);
    await expect(workspaces.ensureStarted("env_9")).rejects.toThrow("No Private Workspace env_9.");
    expect(source.ensureStarted).not.toHaveBeenCalled();
  });
});
