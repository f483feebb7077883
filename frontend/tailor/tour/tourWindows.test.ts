import { describe, expect, it, vi } from "vitest";
import type { TrackedWindow } from "../../desktop/windowRegistry";
import { tourWindows } from "./tourWindows";

const tracked = (hwnd: number, title: string, process_name: string): TrackedWindow => ({
  window_id: `native_${hwnd}`,
  id: `native_${hwnd}`,
  title,
  process_name,
  bounds: { x: 0, y: 0, width: 800, height: 600 },
  is_visible: true,
  is_minimized: false,
  z_index: 0,
  native_hwnd: hwnd,
});

function doorOf(reply: unknown, windows: TrackedWindow[], later: TrackedWindow[] = windows) {
  let list = windows;
  return {
    isWindowsShell: () => true,
    invoke: vi.fn(async (cmd: string) => {
      if (cmd === "list_native_dialogs") return reply;
      if (cmd === "capture_window_png") return "data:image/png;base64,AAAA";
      throw new Error(`unexpected ${cmd}`);
    }),
    nativeWindows: () => list,
    refreshNativeWindows: vi.fn(async () => void (list = later)),
  };
}

describe("the window in front", () => {
  it.each([
    ["a tracked window", { foregroundHwnd: 7, dialogs: [] }, [tracked(7, "Inbox - Mail", "mail.exe")], [], 0],
    ["one found after a refresh", { foregroundHwnd: 7, dialogs: [] }, [], [tracked(7, "Inbox - Mail", "mail.exe")], 1],
  ])("names %s", async (_, reply, windows, later, refreshes) => {
    const door = doorOf(reply, windows, later);
    expect(await tourWindows(door).foreground()).toEqual({ hwnd: 7, title: "Inbox - Mail", processName: "mail.exe" });
    expect(door.refreshNativeWindows).toHaveBeenCalledTimes(refreshes);
  });

  it.each([
    ["no foreground handle", { dialogs: [] }],
    ["a malformed reply", "nonsense"],
    ["a window the list never learns", { foregroundHwnd: 9, dialogs: [] }],
  ])("answers nothing for %s", async (_, reply) => {
    expect(await tourWindows(doorOf(reply, [])).foreground()).toBeNull();
  });

  it("answers nothing outside the Windows shell and when the scan fails", async () => {
    const outside = { ...doorOf({ foregroundHwnd: 7 }, []), isWindowsShell: () => false };
    expect(await tourWindows(outside).foreground()).toBeNull();
    expect(outside.invoke).not.toHaveBeenCalled();
    const failing = { ...doorOf(null, []), invoke: async () => Promise.reject(new Error("no shell")) };
    expect(await tourWindows(failing).foreground()).toBeNull();
  });

  it("captures at most 1024 px wide and answers plain Base64", async () => {
    const door = doorOf(null, []);
    expect(await tourWindows(door).captureWindow(7)).toBe("AAAA");
    expect(door.invoke).toHaveBeenCalledWith("capture_window_png", { hwnd: 7, maxWidth: 1024 });
  });
});
