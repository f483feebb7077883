// The plan dock's Enhance and Refine: each dialog makes its model call, shows the preview and hands
// back the plan to save with its label. A failed rewrite is shown and the current plan stays.

import { type ComponentProps, useEffect, useRef, useState } from "react";
import type { EnhanceResult } from "../../../refine/planEnhancer";
import type { MultiWindowMissionPlan } from "../../../../plan/planTypes";
import { errorText } from "../../../../common/errorText";
import type { PlanRefineSlots } from "../missionViewServices";
import { DialogFrame, PLAIN_BUTTON } from "./DialogFrame";
import { EnhancementPreview } from "./EnhancementPreview";
import { RefineDialog, type RefineDialogService, type RefineOutcome } from "./RefineDialog";
import { SelectionPreview } from "./SelectionPreview";

export const ENHANCING_TITLE = "Enhancing mission plan…";
export const ENHANCING_TEXT = "The model audits the whole plan (Observe, Reflect, Act, Evaluate), then rewrites it.";
export const ENHANCE_FAILED_TITLE = "Enhancement failed";
export const PLAN_KEPT_TEXT = "The current plan was kept.";

export interface PlanEnhancerService {
  enhance(plan: MultiWindowMissionPlan): Promise<EnhanceResult>;
}

export interface PlanRefineDeps {
  enhancer: PlanEnhancerService;
  refiner: RefineDialogService;
}

type EnhanceState =
  { kind: "working" } | { kind: "ready"; result: EnhanceResult } | { kind: "failed"; message: string };

type EnhanceDialogProps = ComponentProps<PlanRefineSlots["EnhanceDialog"]>;
type RefineDialogSlotProps = ComponentProps<PlanRefineSlots["RefineDialog"]>;

function closeFooter(onClose: () => void, label: string) {
  return (
    <button type="button" className={PLAIN_BUTTON} onClick={onClose}>
      {label}
    </button>
  );
}

export function createPlanRefineSlots(deps: PlanRefineDeps): PlanRefineSlots {
  function EnhanceDialog({ plan, onSave, onClose }: EnhanceDialogProps) {
    const [state, setState] = useState<EnhanceState>({ kind: "working" });
    // One model call per opening: the effect may run twice for one dialog, the call must not.
    const call = useRef<Promise<EnhanceResult> | null>(null);
    useEffect(() => {
      let live = true;
      call.current ??= deps.enhancer.enhance(plan);
      call.current.then(
        (result) => live && setState({ kind: "ready", result }),
        (error: unknown) => live && setState({ kind: "failed", message: errorText(error) }),
      );
      return () => {
        live = false;
      };
      // The plan the dialog opened with is the one enhanced.
    }, []);

    if (state.kind === "ready")
      return <EnhancementPreview currentPlan={plan} result={state.result} onSave={onSave} onClose={onClose} />;
    if (state.kind === "failed")
      return (
        <DialogFrame title={ENHANCE_FAILED_TITLE} onClose={onClose} footer={closeFooter(onClose, "OK")}>
          <p role="alert" className="text-red-400">
            {state.message}
          </p>
          <p className="text-zinc-400">{PLAN_KEPT_TEXT}</p>
        </DialogFrame>
      );
    return (
      <DialogFrame title={ENHANCING_TITLE} onClose={onClose} footer={closeFooter(onClose, "Cancel")}>
        <p role="status" className="text-zinc-400">
          {ENHANCING_TEXT}
        </p>
      </DialogFrame>
    );
  }

  function RefineSelectionDialog({ plan, selection, onSave, onClose }: RefineDialogSlotProps) {
    const [keys, setKeys] = useState<string[]>(() => [...selection]);
    const [outcome, setOutcome] = useState<RefineOutcome | null>(null);
    if (outcome === null)
      return (
        <RefineDialog
          plan={plan}
          selection={keys}
          onSelectionChange={setKeys}
          refiner={deps.refiner}
          onDone={setOutcome}
          onCancel={onClose}
        />
      );
    const common = { currentPlan: plan, focusKey: keys[0], onClose };
    return outcome.mode === "optimize" ? (
      <SelectionPreview {...common} mode="optimize" result={outcome.result} onSave={onSave} />
    ) : (
      <SelectionPreview {...common} mode="refine" result={outcome.result} onSave={onSave} />
    );
  }

  return { EnhanceDialog, RefineDialog: RefineSelectionDialog };
}
