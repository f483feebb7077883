// Which live window each recorded window is at replay: the same tracked id, else the world model's
// fingerprint, the title and process, or the process alone, in the learned order when asked.

import type { WorldAnchor } from "../worldModel/desktopWorldModelService";
import { buildFingerprint } from "../worldModel/worldState";
import type { MacroRecording, MacroWindowEntry } from "./macroRecording";

export type WindowMapReason = "exact-id" | "dwm-fingerprint" | "title-process" | "process" | "none";
export type WindowMapMethod = "dwm_fingerprint" | "title_process" | "process_only";

export interface WindowResolution {
  recorded: MacroWindowEntry;
  suggestedTargetId: string | null;
  reason: WindowMapReason;
  confidence: string;
  liveAnchor?: WorldAnchor;
}

export interface WindowMapSession {
  target_window_id: string;
  target_title: string;
  target_process: string;
}

export interface WindowMapDeps {
  world: {
    getAnchorForFingerprint(fingerprint: string): WorldAnchor;
    rankResolutionMethods(locationId?: string): { order: string[] };
  };
  /** The world model's adaptive resolution setting. */
  adaptiveResolution: boolean;
}

export const DEFAULT_MAP_METHODS: readonly WindowMapMethod[] = ["dwm_fingerprint", "title_process", "process_only"];

type Match = Omit<WindowResolution, "recorded">;
type MethodMatch = (
  recorded: MacroWindowEntry,
  sessions: readonly WindowMapSession[],
  deps: WindowMapDeps,
) => Match | null;

const sameText = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();

const METHODS: Record<WindowMapMethod, MethodMatch> = {
  dwm_fingerprint: (recorded, sessions, deps) => {
    const fingerprint =
      recorded.anchor?.fingerprint ||
      (recorded.processSnapshot || recorded.titleSnapshot
        ? buildFingerprint(recorded.processSnapshot, recorded.titleSnapshot)
        : "");
    if (!fingerprint) return null;
    const anchor = deps.world.getAnchorForFingerprint(fingerprint);
    const liveId = anchor.location?.lastNativeWindowId;
    if (!liveId || !sessions.some((s) => s.target_window_id === liveId)) return null;
    return { suggestedTargetId: liveId, reason: "dwm-fingerprint", confidence: anchor.confidence, liveAnchor: anchor };
  },
  title_process: (recorded, sessions) => {
    if (!recorded.titleSnapshot || !recorded.processSnapshot) return null;
    const session = sessions.find(
      (s) => s.target_title === recorded.titleSnapshot && sameText(s.target_process, recorded.processSnapshot),
    );
    return session
      ? { suggestedTargetId: session.target_window_id, reason: "title-process", confidence: "medium" }
      : null;
  },
  process_only: (recorded, sessions) => {
    if (!recorded.processSnapshot) return null;
    const session = sessions.find((s) => sameText(s.target_process, recorded.processSnapshot));
    return session ? { suggestedTargetId: session.target_window_id, reason: "process", confidence: "low" } : null;
  },
};

function methodOrder(recorded: MacroWindowEntry, deps: WindowMapDeps): WindowMapMethod[] {
  if (!deps.adaptiveResolution) return [...DEFAULT_MAP_METHODS];
  const ranked = deps.world.rankResolutionMethods(recorded.anchor?.locationId).order;
  const known = ranked.filter((method): method is WindowMapMethod =>
    DEFAULT_MAP_METHODS.includes(method as WindowMapMethod),
  );
  return [...new Set([...known, ...DEFAULT_MAP_METHODS])];
}

export function resolveRecordedWindow(
  recorded: MacroWindowEntry,
  sessions: readonly WindowMapSession[],
  deps: WindowMapDeps,
): WindowResolution {
  if (sessions.some((s) => s.target_window_id === recorded.recordedId))
    return { recorded, suggestedTargetId: recorded.recordedId, reason: "exact-id", confidence: "high" };
  for (const method of methodOrder(recorded, deps)) {
    const match = METHODS[method](recorded, sessions, deps);
    if (match) return { recorded, ...match };
  }
  return { recorded, suggestedTargetId: null, reason: "none", confidence: "low" };
}

/** Every recorded window with its suggestion, and the map of those that found one. */
export function autoMapRecordingWindows(
  recording: Pick<MacroRecording, "windows">,
  sessions: readonly WindowMapSession[],
  deps: WindowMapDeps,
): { windowMap: Record<string, string>; resolutions: WindowResolution[] } {
  const resolutions = recording.windows.map((window) => resolveRecordedWindow(window, sessions, deps));
  const windowMap: Record<string, string> = {};
  for (const resolution of resolutions)
    if (resolution.suggestedTargetId) windowMap[resolution.recorded.recordedId] = resolution.suggestedTargetId;
  return { windowMap, resolutions };
}
