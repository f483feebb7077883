// Which of the requested windows a session may use, and how the start message names its target.

import type { DesktopSession } from "../../desktop/desktopSessions";
import type { WindowDetails } from "./liveHost";
import { LIVE_TEXT } from "./liveTexts";

export const isNativeWindowId = (id: string) => id.startsWith("native_");

export type StartChoice = { ok: true; windowIds: string[]; primaryWindowId: string } | { ok: false; error: string };

/** Tracked, non-workspace windows among the requested ones, and the primary among them. */
export function chooseStartWindows(
  tracked: readonly DesktopSession[],
  requested: readonly string[],
  requestedPrimary: string | null,
): StartChoice {
  const wanted = [...new Set((Array.isArray(requested) ? requested : []).filter((id) => typeof id === "string"))];
  const byId = new Map(tracked.map((session) => [session.target_window_id, session]));
  const kept = wanted.filter((id) => byId.has(id) && byId.get(id)?.scope !== "environment");
  if (kept.length === 0) {
    const askedWorkspace = wanted.some((id) => byId.get(id)?.scope === "environment");
    return { ok: false, error: askedWorkspace ? LIVE_TEXT.workspaceOnly : LIVE_TEXT.noTrackedWindow };
  }
  const native = kept.filter(isNativeWindowId);
  if (native.length === 0) return { ok: false, error: LIVE_TEXT.noNativeWindow };
  const primaryWindowId = requestedPrimary && kept.includes(requestedPrimary) ? requestedPrimary : native[0];
  return { ok: true, windowIds: kept, primaryWindowId };
}

/** "{title, else id} ({process, else app})"; without details the id, else "the tracked window". */
export function targetLabel(windowId: string | null, details: WindowDetails | undefined): string {
  if (details) return `${details.title || details.id} (${details.process || "app"})`;
  return windowId || "the tracked window";
}
