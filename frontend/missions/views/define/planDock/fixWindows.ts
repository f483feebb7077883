// "Fix required windows": which of the plan's window requirements still need a window, the hint
// the dock shows for them, and the notice after one was mapped.

import type { WindowReadinessManifest, WindowRequirement } from "../../../readiness/readinessTypes";
import type { MultiWindowMissionPlan } from "../../../../plan/planTypes";
import type { DesktopWindowSource } from "../../../../desktop/views/windowListModel";

export const FIX_WINDOWS_TITLE = "Fix required windows";
/** A mapping made while a run started, where no history keeps the plan. */
export const MAPPING_NOT_LOADED = "A run was under way; the mapped plan was not loaded.";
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

export function mappedNotice(choice: { id: string; title: string }): string {
  return `Mapped steps to ${choice.title || choice.id}.`;
}
