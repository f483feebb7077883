// The tour's view of the desktop: which native window is in front (the foreground handle from the
// dialog scan, named by the tracked native windows) and a screenshot of one window.

import { readDialogList } from "../../desktop/dialogCandidates";
import type { TrackedWindow } from "../../desktop/windowRegistry";
import type { TourWindow } from "./tourTypes";

export const TOUR_SHOT_MAX_WIDTH = 1024;

export interface TourWindowDoor {
  /** Only the desktop shell on Windows has native windows. */
  isWindowsShell(): boolean;
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  nativeWindows(): TrackedWindow[];
  refreshNativeWindows(): Promise<unknown>;
}

export function tourWindows(door: TourWindowDoor) {
  const named = (hwnd: number): TourWindow | null => {
    const window = door.nativeWindows().find((w) => w.native_hwnd === hwnd);
    return window ? { hwnd, title: window.title, processName: window.process_name } : null;
  };
  return {
    async foreground(): Promise<TourWindow | null> {
      if (!door.isWindowsShell()) return null;
      try {
        const scan = readDialogList(await door.invoke("list_native_dialogs", {}));
        const hwnd = scan?.foregroundHwnd ?? 0;
        if (hwnd <= 0) return null;
        const known = named(hwnd);
        if (known) return known;
        await door.refreshNativeWindows();
        return named(hwnd);
      } catch {
        return null;
      }
    },
    async captureWindow(hwnd: number): Promise<string | null> {
      if (!door.isWindowsShell()) return null;
      try {
        const png = await door.invoke("capture_window_png", { hwnd, maxWidth: TOUR_SHOT_MAX_WIDTH });
        return typeof png === "string" && png ? png.replace(/^data:[^,]*,/, "") || null : null;
      } catch {
        return null;
      }
    },
  };
}
