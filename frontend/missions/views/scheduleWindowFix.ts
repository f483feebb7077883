// Binding a schedule's window requirement to a live window by hand: the requirement is rewritten
// to name that window as if the schedule had been made with it.

import { nativeHandleOf } from "../../desktop/nativeWindowId";
import type { PickerWindow } from "../../desktop/views/requirementMatch";
import type { WindowReadinessManifest } from "../readiness/readinessTypes";

export const fixWindowsSubtitle = (name: string) =>
  `${name} · choose a tracked or current native window for each missing requirement.`;

export const mappedRequirementText = (window: PickerWindow) => `Mapped requirement to ${window.title || window.id}.`;

export function reboundManifest(
  manifest: WindowReadinessManifest,
  requirementId: string,
  window: PickerWindow,
  now: number,
): WindowReadinessManifest {
  return {
    ...manifest,
    requirements: manifest.requirements.map((requirement) => {
      if (requirement.requirement_id !== requirementId) return requirement;
      const { original_native_hwnd: _old, ...rest } = requirement;
      const handle = nativeHandleOf(window.id);
      return {
        ...rest,
        original_window_id: window.id,
        ...(handle !== null ? { original_native_hwnd: handle } : {}),
        title_snapshot: window.title,
        process_snapshot: window.process_name,
        last_resolved_window_id: window.id,
        last_resolved_at: now,
      };
    }),
  };
}
