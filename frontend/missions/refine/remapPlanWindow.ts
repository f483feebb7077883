// Points the steps of one window requirement at the window the user chose for it.

import { isPlainObject, type MultiWindowMissionPlan } from "../../plan/planTypes";

/** The fields of a window readiness requirement that name the plan's original window. */
export interface WindowRequirementRef {
  original_window_id?: string;
  original_native_hwnd?: number;
}

/** A copy of the plan whose steps that named the requirement's window use `windowId`. */
export function remapPlanWindow(
  plan: MultiWindowMissionPlan,
  requirement: WindowRequirementRef,
  windowId: string,
): MultiWindowMissionPlan {
  const names = new Set<string>();
  if (typeof requirement.original_window_id === "string" && requirement.original_window_id !== "")
    names.add(requirement.original_window_id);
  if (typeof requirement.original_native_hwnd === "number" && requirement.original_native_hwnd > 0)
    names.add(`native_${requirement.original_native_hwnd}`);
  const copy = structuredClone(plan);
  for (const phase of copy.phases ?? []) {
    for (const step of phase.steps ?? []) {
      if (isPlainObject(step.params) && typeof step.params.windowId === "string" && names.has(step.params.windowId))
        step.params.windowId = windowId;
    }
  }
  return copy;
}
