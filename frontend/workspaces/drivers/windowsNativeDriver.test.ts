import { USER } from "../../desktop/dispatchGate";
import { describe, expect, it, vi } from "vitest";
import { workspacePage } from "../../testing/workspaceFixtures";
import {
  NATIVE_INPUT_WINDOWS_ONLY,
  NATIVE_RUNS_NO_COMMANDS,
  NO_NATIVE_WINDOW,
  type NativeDriverDesktop,
  WindowsNativeDriver,
} from "./windowsNativeDriver";

/** A desktop service whose sessions a test sets; `startable` windows get a session when asked. */
function fakeDesktop(sessions: string[] = [], startable: string[] = []) {
  const open = new Set(sessions);
  const desktop = {
    hasHostSession: (windowId: string) => open.has(windowId),
    refreshNativeWindows: vi.fn(async () => undefined),
    ensureSessionForWindowId: vi.fn(async (windowId: string) => {
      if (startable.includes(windowId)) open.add(windowId);
    }),
    stopSession: vi.fn((windowId: string) => open.delete(windowId)),
    executeAction: vi.fn(async (_action: string, _params: Record<string, unknown>) => ({
      success: true,
      message: "clicked",
      timestamp: 7,
    })),
  } satisfies NativeDriverDesktop;
  return { desktop, open };
}

const driverOver = (desktop: NativeDriverDesktop, shell = true, windows = true) =>
  new WindowsNativeDriver({ isShell: () => shell, isWindows: () => windows, now: () => 5, desktop });

describe("the native-window driver", () => {
  it.each([
    [true, true, true],
    [false, true, false],
    [true, false, false],
  ])("shell %s, Windows %s: available %s", async (shell, windows, available) => {
    const probe = await driverOver(fakeDesktop().desktop, shell, windows).probeHost();
    expect(probe.available).toBe(available);
    if (!available) expect(probe.reason).toBe(NATIVE_INPUT_WINDOWS_ONLY);
    expect(probe.capabilities).toMatchObject({ profileIsolation: "unsupported", backgroundInput: "unsupported" });
  });

  it("fails a surface without a native window, sending nothing", async () => {
    const { desktop } = fakeDesktop();
    expect(await driverOver(desktop).execute(workspacePage("env_1", "T1"), "click", {}, USER)).toEqual({
      success: false,
      message: NO_NATIVE_WINDOW,
      failureReason: "resolution",
      timestamp: 5,
    });
    expect(desktop.executeAction).not.toHaveBeenCalled();
  });

  it("acts on the surface's window through a session of its own, stopped after the action", async () => {
    const { desktop, open } = fakeDesktop([], ["native_42"]);
    const result = await driverOver(desktop).execute(
      workspacePage("env_1", "T1", "native_42"),
      "click",
      { x: 3 },
      USER,
    );
    expect(result).toMatchObject({ success: true, message: "clicked" });
    expect(desktop.executeAction).toHaveBeenCalledWith("click", { x: 3, windowId: "native_42" }, USER);
    expect(open.has("native_42")).toBe(false);
  });

  it("keeps a session the user had, and never acts without one", async () => {
    const kept = fakeDesktop(["native_42"]);
    await driverOver(kept.desktop).execute(
      workspacePage("env_1", "T1", "native_42"),
      "navigate",
      { url: "https://a" },
      USER,
    );
    expect(kept.open.has("native_42")).toBe(true);
    expect(kept.desktop.stopSession).not.toHaveBeenCalled();

    const none = fakeDesktop(["native_7"]);
    expect(
      (await driverOver(none.desktop).execute(workspacePage("env_1", "T1", "native_42"), "navigate", {}, USER)).message,
    ).toBe(NO_NATIVE_WINDOW);
    expect(none.desktop.executeAction).not.toHaveBeenCalled();
  });

  it.each(["shell", "exec", "code"])("refuses %s as policy, sending nothing", async (action) => {
    const { desktop } = fakeDesktop(["native_42"]);
    expect(
      await driverOver(desktop).execute(workspacePage("env_1", "T1", "native_42"), action, { command: "dir" }, USER),
    ).toMatchObject({ success: false, failureReason: "policy", message: NATIVE_RUNS_NO_COMMANDS });
    expect(desktop.executeAction).not.toHaveBeenCalled();
  });
});
