// Matching a stored session's windows to the windows tracked now: the same id, else the same
// process and title, else the same process.

import type { DesktopSession } from "../../desktop/desktopSessions";
import type { WindowDetails } from "./liveHost";
import type { LiveSessionSnapshot } from "./liveTypes";

export interface ResumeMatch {
  windowIds: string[];
  primaryWindowId: string;
}

export function matchStoredWindows(
  snapshot: LiveSessionSnapshot,
  tracked: readonly DesktopSession[],
  details: (windowId: string) => WindowDetails | undefined,
): ResumeMatch {
  const candidates = tracked
    .filter((session) => session.scope !== "environment")
    .map((session) => {
      const known = details(session.target_window_id);
      return {
        id: session.target_window_id,
        title: known?.title ?? session.target_title,
        process: (known?.process ?? session.target_process).toLowerCase(),
      };
    });
  const stored = snapshot.targetWindowIds.map(
    (windowId) =>
      snapshot.windowFingerprints.find((f) => f.windowId === windowId) ?? { windowId, title: "", process: "" },
  );
  const matchOf = new Map<string, string>();
  for (const entry of stored) {
    const process = (entry.process ?? "").toLowerCase();
    const found =
      candidates.find((c) => c.id === entry.windowId) ??
      (process ? candidates.find((c) => c.process === process && c.title === entry.title) : undefined) ??
      (process ? candidates.find((c) => c.process === process) : undefined);
    if (found) matchOf.set(entry.windowId, found.id);
  }
  const windowIds = [...new Set(matchOf.values())];
  const primary = snapshot.primaryWindowId ? matchOf.get(snapshot.primaryWindowId) : undefined;
  return { windowIds, primaryWindowId: primary ?? windowIds[0] ?? "" };
}
