// The desktop service's window list for view tests: two native windows, sessions kept as the
// service keeps them, and a refresh that fails when told to.

import { vi } from "vitest";
import type { DesktopSession } from "../desktop/desktopSessions";
import type { TrackedWindow } from "../desktop/windowRegistry";

export function fakeDesktopWindows() {
  const windows: TrackedWindow[] = [1001, 1002].map((hwnd, index) => ({
    window_id: `native_${hwnd}`,
    id: `native_${hwnd}`,
    title: index === 0 ? "Q3 Report - Sim Browser" : "Notes",
    process_name: index === 0 ? "simbrowser.exe" : "notepad.exe",
    bounds: { x: 0, y: 0, width: 800, height: 600 },
    is_visible: true,
    is_minimized: false,
    z_index: index,
    native_hwnd: hwnd,
  }));
  let sessions: DesktopSession[] = [];
  const listeners = new Set<(sessions: DesktopSession[]) => void>();
  const notify = () => listeners.forEach((listener) => listener([...sessions]));
  const desktop = {
    failRefresh: null as string | null,
    refreshNativeWindows: vi.fn(async () =>
      desktop.failRefresh ? { ok: false, count: 0, error: desktop.failRefresh } : { ok: true, count: windows.length },
    ),
    getNativeWindowsSnapshot: () => windows,
    subscribe: (listener: (sessions: DesktopSession[]) => void) => {
      listeners.add(listener);
      listener([...sessions]);
      return () => void listeners.delete(listener);
    },
    startSession: vi.fn(async (id: string) => {
      const window = windows.find((w) => w.id === id)!;
      const session: DesktopSession = {
        id,
        target_window_id: id,
        target_title: window.title,
        target_process: window.process_name,
        started_at: 0,
        last_action_at: null,
        action_count: 0,
        state: "active",
      };
      sessions = [...sessions, session];
      notify();
      return session;
    }),
    stopSession: vi.fn((id?: string) => {
      sessions = sessions.filter((session) => session.id !== id);
      notify();
      return { success: true, timestamp: 0 };
    }),
  };
  return desktop;
}
