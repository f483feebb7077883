// Points the steps of one window requirement at the window the user chose for it.

import { isPlainObject, type MultiWindowMissionPlan, type TargetApplication } from "../../plan/planTypes";

/** The fields of a window readiness requirement that name the plan's original window. */
export interface WindowRequirementRef {
  original_window_id?: string;
  original_native_hwnd?: number;
}

/** The window the user chose, as far as a phase's target can name it. */
export interface ChosenWindow {
  id: string;
  title?: string;
  process_name?: string;
}

const folded = (text: string | undefined) => (text ?? "").trim().toLowerCase();

/** Whether a phase's target names the window: its title (or a part of it), or its program. */
function targets(target: TargetApplication | undefined, window: ChosenWindow): boolean {
  const value = folded(target?.value);
  if (!value) return false;
  if (target?.type === "executable")
    return folded(window.process_name).replace(/\.exe$/, "") === value.replace(/\.exe$/, "");
  return target?.type !== "url" && folded(window.title).includes(value);
}

/**
 * A copy of the plan whose steps that named the requirement's window use the chosen one. A plan
 * whose steps lost their window ids (an earlier run cleared them) is mapped by the phases whose
 * target names the chosen window: their steps without a window id take it.
 */
export function remapPlanWindow(
  plan: MultiWindowMissionPlan,
  requirement: WindowRequirementRef,
  window: ChosenWindow,
): MultiWindowMissionPlan {
  const names = new Set<string>();
  if (typeof requirement.original_window_id === "string" && requirement.original_window_id !== "")
    names.add(requirement.original_window_id);
  if (typeof requirement.original_native_hwnd === "number" && requirement.original_native_hwnd > 0)
    names.add(`native_${requirement.original_native_hwnd}`);
  const copy = structuredClone(plan);
  for (const phase of copy.phases ?? []) {
    const byTarget = names.size === 0 && targets(phase.targetApplication, window);
    for (const step of phase.steps ?? []) {
      if (!isPlainObject(step.params)) continue;
      const id = step.params.windowId;
      if (typeof id === "string" && names.has(id)) step.params.windowId = window.id;
      else if (byTarget && (id === undefined || id === "")) step.params.windowId = window.id;
    }
  }
  return copy;
}
