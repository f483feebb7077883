// The window entries of a finished recording: what each window was called and what the world model
// knew of it, so a replay can find it again.

import type { WorldAnchor } from "../worldModel/desktopWorldModelService";
import { buildFingerprint } from "../worldModel/worldState";
import type { MacroWindowAnchor, MacroWindowEntry } from "./macroRecording";
import type { WindowBounds } from "./macroStepParams";

/** What the recorder reads of the desktop service. */
export interface RecorderDesktop {
  setMacroRecordingActive(active: boolean): void;
  getNativeWindowsSnapshot(): { id: string; title: string; process_name: string; bounds: WindowBounds }[];
  getHostSessionsSync(): { target_window_id: string; target_title: string; target_process: string }[];
}

/** What the recorder reads of and teaches the world model. */
export interface RecorderWorld {
  getAnchorForNativeWindowId(id: string): WorldAnchor;
  getAnchorForFingerprint(fingerprint: string): WorldAnchor;
  recordLocationElements(
    locationId: string,
    elements: { automationId?: string; name?: string; controlType?: string; frameworkId?: string }[],
  ): void;
}

function snapshotOf(desktop: RecorderDesktop, id: string): { title: string; process: string } {
  const session = desktop.getHostSessionsSync().find((entry) => entry.target_window_id === id);
  if (session) return { title: session.target_title ?? "", process: session.target_process ?? "" };
  const live = desktop.getNativeWindowsSnapshot().find((window) => window.id === id);
  return live ? { title: live.title ?? "", process: live.process_name ?? "" } : { title: "", process: "" };
}

function anchorOf(world: RecorderWorld, id: string, title: string, process: string): MacroWindowAnchor | undefined {
  let found: WorldAnchor | undefined = id.startsWith("native_") ? world.getAnchorForNativeWindowId(id) : undefined;
  if (!found?.location && title && process) found = world.getAnchorForFingerprint(buildFingerprint(process, title));
  const location = found?.location;
  if (found && location) {
    const anchor: MacroWindowAnchor = { locationId: location.id, fingerprint: location.fingerprint };
    if (found.program?.id) anchor.programId = found.program.id;
    if (found.program?.name) anchor.programName = found.program.name;
    if (typeof found.site?.origin === "string") anchor.siteOrigin = found.site.origin;
    if (location.boundsHint) anchor.boundsHint = { ...location.boundsHint };
    anchor.confidenceAtRecord = found.confidence;
    return anchor;
  }
  if (!title && !process) return undefined;
  return title && process
    ? { fingerprint: buildFingerprint(process, title), confidenceAtRecord: "low" }
    : { confidenceAtRecord: "low" };
}

/** One entry per window id, in the order given. */
export function recordingWindowEntries(
  ids: readonly string[],
  desktop: RecorderDesktop,
  world: RecorderWorld,
): MacroWindowEntry[] {
  return ids.map((id) => {
    const { title, process } = snapshotOf(desktop, id);
    const entry: MacroWindowEntry = { recordedId: id, titleSnapshot: title, processSnapshot: process, role: "tracked" };
    const anchor = anchorOf(world, id, title, process);
    if (anchor) entry.anchor = anchor;
    return entry;
  });
}
