// What the service reads of a window, and the snapshot of a session the store keeps.

import type { WindowDetails } from "./liveHost";
import type { LiveDesktop } from "./livePorts";
import type { LiveSession, LiveSessionSnapshot } from "./liveTypes";

/** The listed window's title, process and bounds; a tracked window no longer listed keeps its title. */
export function windowDetailsOf(
  desktop: Pick<LiveDesktop, "getNativeWindowsSnapshot" | "getVirtualWindows" | "getAllSessionsSync">,
  windowId: string,
): WindowDetails | undefined {
  const listed = [...desktop.getNativeWindowsSnapshot(), ...desktop.getVirtualWindows()].find((w) => w.id === windowId);
  if (listed) return { id: windowId, title: listed.title, process: listed.process_name, bounds: listed.bounds };
  const tracked = desktop.getAllSessionsSync().find((s) => s.target_window_id === windowId);
  return tracked ? { id: windowId, title: tracked.target_title, process: tracked.target_process } : undefined;
}

export function snapshotOf(
  session: LiveSession,
  commandHistory: readonly string[],
  now: number,
  details: (windowId: string) => WindowDetails | undefined,
): LiveSessionSnapshot {
  return {
    id: session.id,
    startedAt: session.startedAt,
    updatedAt: now,
    status: session.status,
    primaryWindowId: session.primaryWindowId,
    targetWindowIds: [...session.targetWindowIds],
    windowFingerprints: session.targetWindowIds.map((windowId) => {
      const known = details(windowId);
      return { windowId, title: known?.title ?? "", process: known?.process ?? "" };
    }),
    messages: session.messages,
    annotations: session.annotations,
    navigationContext: session.navigationContext,
    finalizedRecordingId: session.finalizedRecordingId,
    commandHistory: [...commandHistory],
  };
}
