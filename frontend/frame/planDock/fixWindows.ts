// "Fix required windows": which of the plan's window requirements still need a window, the hint
// the dock shows for them, and the windows the user can map a requirement to.

import type { DesktopSession } from "../../desktop/desktopSessions";
import type { TrackedWindow } from "../../desktop/windowRegistry";
import type { WindowReadinessManifest, WindowRequirement } from "../../missions/readiness/readinessTypes";
import type { MultiWindowMissionPlan } from "../../plan/planTypes";
import type { DesktopWindowSource } from "../desktopWindows/windowListModel";

export const FIX_WINDOWS_TITLE = "Fix required windows";
export const UNTRACKED_INPUT_HINT =
  "Input steps reference windows that are not tracked yet — map them to open native windows.";
export const TRACKED_HINT = "Required native targets look tracked. Open to verify or remap.";

/** What the dock needs to offer the fix: the plan's requirements and the desktop's windows. */
export interface WindowFixSource {
  manifest(plan: MultiWindowMissionPlan): WindowReadinessManifest;
  desktop: Pick<
    DesktopWindowSource,
    "refreshNativeWindows" | "getNativeWindowsSnapshot" | "subscribe" | "startSession"
  >;
}

export interface FixWindowChoice {
  id: string;
  title: string;
  tracked: boolean;
  label: string;
}

/** The window ids a requirement's steps may name. */
function requirementWindowIds(requirement: WindowRequirement): string[] {
  const ids: string[] = [];
  if (requirement.original_window_id) ids.push(requirement.original_window_id);
  if (requirement.original_native_hwnd !== undefined) ids.push(`native_${requirement.original_native_hwnd}`);
  return ids;
}

export function isRequirementTracked(requirement: WindowRequirement, trackedIds: ReadonlySet<string>): boolean {
  return requirementWindowIds(requirement).some((id) => trackedIds.has(id));
}

/** True when a requirement for input has no tracked window: the fix is highlighted. */
export function inputNeedsMapping(manifest: WindowReadinessManifest, trackedIds: ReadonlySet<string>): boolean {
  return manifest.requirements.some(
    (requirement) => requirement.required_for_input && !isRequirementTracked(requirement, trackedIds),
  );
}

export function requirementLabel(requirement: WindowRequirement): string {
  return (
    requirement.title_snapshot ||
    requirement.process_snapshot ||
    requirement.original_window_id ||
    requirement.url_hints[0] ||
    requirement.requirement_id
  );
}

/** The tracked windows first, then the native windows not tracked. */
export function fixWindowChoices(
  windows: readonly Pick<TrackedWindow, "id" | "title" | "process_name">[],
  sessions: readonly Pick<DesktopSession, "target_window_id" | "target_title" | "target_process">[],
): FixWindowChoice[] {
  const tracked = sessions.map((session) => ({
    id: session.target_window_id,
    title: session.target_title,
    tracked: true,
    label: `★ ${session.target_title} (${session.target_process})`,
  }));
  const native = windows
    .filter((window) => !tracked.some((choice) => choice.id === window.id))
    .map((window) => ({
      id: window.id,
      title: window.title,
      tracked: false,
      label: `${window.title} (${window.process_name})`,
    }));
  return [...tracked, ...native];
}

export function mappedNotice(choice: Pick<FixWindowChoice, "id" | "title">): string {
  return `Mapped steps to ${choice.title || choice.id}.`;
}
