// The readiness runtime over the real desktop service and world model. The opener is passed in on
// its own: the desktop service's `openUrl` swallows failures, and a failed open must skip the wait.

import type { Clock } from "../../common/clock";
import { errorText } from "../../common/errorText";
import type { DesktopAutomationService } from "../../desktop/desktopAutomationService";
import type { DesktopWorldModelService, WorldAnchor } from "../../worldModel/desktopWorldModelService";
import type { ReadinessRuntime } from "./readinessTypes";

export interface ReadinessRuntimeParts {
  desktop: Pick<
    DesktopAutomationService,
    "refreshNativeWindows" | "getNativeWindowsSnapshot" | "getHostSessionsSync" | "startSession"
  >;
  world: Pick<
    DesktopWorldModelService,
    | "ensureLoaded"
    | "syncFromNativeWindows"
    | "resolveNativeId"
    | "getAnchorForFingerprint"
    | "getAnchorForNativeWindowId"
    | "getReadinessWaitMs"
    | "rankResolutionMethods"
    | "recordResolutionOutcome"
    | "recordTimingObservation"
  >;
  /** Rejects when the URL could not be opened. */
  openUrl: (url: string) => Promise<void>;
  adaptiveResolution: () => boolean;
  clock: Clock;
  sleep: (ms: number) => Promise<void>;
}

/** Names no program the world model learnt a wait for, so it answers its default wait. */
const NO_PROGRAM = "";

function locationOfAnchor(anchor: WorldAnchor) {
  if (!anchor.location) return undefined;
  return { locationId: anchor.location.id, ...(anchor.program ? { programId: anchor.program.id } : {}) };
}

export function createReadinessRuntime(parts: ReadinessRuntimeParts): ReadinessRuntime {
  const { desktop, world } = parts;
  return {
    refreshNativeWindows: async () => {
      try {
        return await desktop.refreshNativeWindows();
      } catch (error) {
        return { ok: false, error: errorText(error) };
      }
    },
    nativeWindows: () =>
      desktop
        .getNativeWindowsSnapshot()
        .filter((window) => window.id.startsWith("native_") && !window.is_dialog)
        .map((window) => ({ id: window.id, title: window.title, process_name: window.process_name })),
    trackedSessions: () => desktop.getHostSessionsSync(),
    startSession: (windowId) => desktop.startSession(windowId),
    openUrl: (url) => parts.openUrl(url),
    ensureWorldLoaded: () => world.ensureLoaded(),
    syncWorld: () => world.syncFromNativeWindows(desktop.getNativeWindowsSnapshot()),
    resolveFingerprint: (fingerprint) => world.resolveNativeId(fingerprint),
    locationForFingerprint: (fingerprint) => locationOfAnchor(world.getAnchorForFingerprint(fingerprint)),
    locationForNativeWindowId: (windowId) => locationOfAnchor(world.getAnchorForNativeWindowId(windowId)),
    readinessWaitMs: (programId) => world.getReadinessWaitMs(programId ?? NO_PROGRAM),
    rankResolutionMethods: (locationId) => world.rankResolutionMethods(locationId),
    recordResolutionOutcome: (locationId, method, success) =>
      world.recordResolutionOutcome(locationId, method, success),
    recordTimingObservation: (programId, delayMs) => world.recordTimingObservation(programId, delayMs),
    adaptiveResolution: parts.adaptiveResolution,
    now: () => parts.clock.now(),
    sleep: parts.sleep,
  };
}
