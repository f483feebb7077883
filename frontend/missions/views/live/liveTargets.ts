// The tracked windows the panel offers as targets, how each is labelled, and which one a start
// takes: the chosen one, else the first native window, else the first tracked one.

import type { DesktopSession } from "../../../desktop/desktopSessions";
import type { TrackedWindow } from "../../../desktop/windowRegistry";

export interface LiveTarget {
  windowId: string;
  native: boolean;
  label: string;
  size: string | null;
}

const isNative = (windowId: string) => windowId.startsWith("native_");

export function liveTargets(sessions: readonly DesktopSession[], windows: readonly TrackedWindow[]): LiveTarget[] {
  return sessions
    .filter((session) => session.scope !== "environment")
    .map((session) => {
      const windowId = session.target_window_id;
      const native = isNative(windowId);
      const bounds = windows.find((window) => window.window_id === windowId)?.bounds;
      return {
        windowId,
        native,
        label: `${native ? "OS · " : "Capture · "}${session.target_title || windowId} · ${session.target_process || "app"}`,
        size: bounds ? `${bounds.width}×${bounds.height}` : null,
      };
    });
}

export function startTarget(targets: readonly LiveTarget[], chosen: string | null): LiveTarget | null {
  return (
    targets.find((target) => target.windowId === chosen) ??
    targets.find((target) => target.native) ??
    targets[0] ??
    null
  );
}
