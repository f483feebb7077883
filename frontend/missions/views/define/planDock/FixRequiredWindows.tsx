import { useEffect, useMemo, useState } from "react";
import { createPortal } from "react-dom";
import { errorText } from "../../../../common/errorText";
import type { DesktopSession } from "../../../../desktop/desktopSessions";
import type { WorkflowEngineApi } from "../../../engine/engineApi";
import { WindowRequirementPicker } from "../../../../desktop/views/WindowRequirementPicker";
import {
  type PickerRequirement,
  type PickerWindow,
  pickerWindows,
  unmetRequirements,
} from "../../../../desktop/views/requirementMatch";
import { REFRESH_FAILED } from "../../../readiness/windowReadinessService";
import { remapPlanWindow } from "../../../refine/remapPlanWindow";
import type { MultiWindowMissionPlan } from "../../../../plan/planTypes";
import { PLAN_KEPT_IN_HISTORY } from "../compileRoad";
import type { NoticeKind } from "./dockNotice";
import {
  FIX_WINDOWS_TITLE,
  MAPPING_NOT_LOADED,
  TRACKED_HINT,
  UNTRACKED_INPUT_HINT,
  type WindowFixSource,
  inputNeedsMapping,
  mappedNotice,
} from "./fixWindows";
import { isEditableStatus } from "./runControls";

export interface FixRequiredWindowsProps {
  plan: MultiWindowMissionPlan;
  engine: Pick<WorkflowEngineApi, "loadPlan" | "getState">;
  /** Mapping loads a plan, so it waits while a run is under way. */
  editable: boolean;
  source: WindowFixSource;
  replacePlan?: (plan: MultiWindowMissionPlan) => void | Promise<void>;
  notify: (text: string, kind: NoticeKind) => void;
  onPlanRevised?: () => void;
  /** Where the picker opens; beside the button when not given. */
  dialogSlot?: HTMLElement | null;
}

/**
 * The dock's "Fix required windows" button and its requirement picker, which opens in `dialogSlot`
 * (or, without one, as a row of its own at the end of the dock's header); nothing when the plan
 * names no window.
 */
export function FixRequiredWindows({ plan, engine, editable, source, dialogSlot, ...props }: FixRequiredWindowsProps) {
  const manifest = useMemo(() => source.manifest(plan), [source, plan]);
  const [sessions, setSessions] = useState<DesktopSession[]>([]);
  const [windows, setWindows] = useState(() => source.desktop.getNativeWindowsSnapshot());
  const [open, setOpen] = useState(false);
  useEffect(() => source.desktop.subscribe(setSessions), [source]);

  if (manifest.requirements.length === 0) return null;
  const trackedIds = new Set(sessions.map((session) => session.target_window_id));
  const highlighted = inputNeedsMapping(manifest, trackedIds);
  const hint = highlighted ? UNTRACKED_INPUT_HINT : TRACKED_HINT;
  const choices = pickerWindows(windows, sessions);
  const unmet = unmetRequirements(manifest.requirements, trackedIds, windows);

  const openPicker = async () => {
    setOpen(true);
    let refreshed: { ok: boolean; error?: string };
    try {
      refreshed = await source.desktop.refreshNativeWindows();
    } catch (error) {
      refreshed = { ok: false, error: errorText(error) };
    }
    if (!refreshed.ok) props.notify(refreshed.error || REFRESH_FAILED, "error");
    setWindows(source.desktop.getNativeWindowsSnapshot());
  };

  // The picker tracks the window first; a refusal stays on its row and nothing is rewritten.
  const bind = async (requirement: PickerRequirement, window: PickerWindow) => {
    const next = remapPlanWindow(plan, requirement, window);
    try {
      await props.replacePlan?.(next);
    } catch (error) {
      props.notify(errorText(error), "error");
    }
    // A run may have started while the history was written (an agent's, a schedule's): never load over it.
    if (!isEditableStatus(engine.getState().status)) {
      props.notify(props.replacePlan ? PLAN_KEPT_IN_HISTORY : MAPPING_NOT_LOADED, "note");
      return;
    }
    engine.loadPlan(next);
    props.onPlanRevised?.();
    props.notify(mappedNotice(window), "note");
  };

  const picker = (
    <div
      role="dialog"
      aria-label={FIX_WINDOWS_TITLE}
      className="order-last flex basis-full flex-col gap-2 rounded border border-zinc-700 bg-zinc-900 p-2"
    >
      <p className="text-zinc-400">{hint}</p>
      <WindowRequirementPicker
        requirements={unmet.length > 0 ? unmet : manifest.requirements}
        windows={choices}
        trackedIds={trackedIds}
        startSession={(windowId) => source.desktop.startSession(windowId)}
        bind={bind}
        disabled={!editable}
      />
      <button type="button" className="self-end rounded border border-zinc-700 px-1.5" onClick={() => setOpen(false)}>
        Close
      </button>
    </div>
  );

  return (
    <>
      <button
        type="button"
        aria-expanded={open}
        data-highlighted={highlighted}
        title={hint}
        className={`rounded border px-1.5 ${highlighted ? "border-amber-500 text-amber-300" : "border-zinc-700"}`}
        onClick={() => (open ? setOpen(false) : void openPicker())}
      >
        {FIX_WINDOWS_TITLE}
      </button>
      {open && (dialogSlot ? createPortal(picker, dialogSlot) : picker)}
    </>
  );
}
