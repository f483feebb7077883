// A compiled candidate's plan, phases and steps, edited in place with the Define view's editor;
// every accepted edit is handed out whole.

import { useState } from "react";
import type { MultiWindowMissionPlan } from "../../plan/planTypes";
import { PlanEditor } from "../../missions/views/define/planEditor/PlanEditor";

const NOWHERE = { phase: -1, step: -1 };
const NONE: readonly never[] = [];

export function CandidatePlan({
  plan,
  onEdit,
  onNotice,
}: {
  plan: MultiWindowMissionPlan;
  onEdit: (plan: MultiWindowMissionPlan) => void;
  onNotice: (text: string) => void;
}) {
  const [open, setOpen] = useState(true);
  return (
    <div className="flex flex-col gap-1 rounded border border-zinc-800 p-2" data-testid="candidate-plan">
      <button
        type="button"
        className="self-start text-zinc-300 hover:text-zinc-100"
        aria-expanded={open}
        onClick={() => setOpen(!open)}
      >
        Compiled plan
      </button>
      {open && (
        <PlanEditor
          plan={plan}
          editable
          onCommit={(next) => onEdit(next)}
          onNotice={onNotice}
          status="idle"
          position={NOWHERE}
          trace={NONE}
          outputs={NONE}
          density="compact"
        />
      )}
    </div>
  );
}
