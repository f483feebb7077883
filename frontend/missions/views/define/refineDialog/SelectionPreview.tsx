import { useMemo, useState } from "react";
import { commandChanges } from "../../../refine/commandChanges";
import { diffFilterFromText, EMPTY_DIFF_FILTER, type DiffFilter } from "../../../refine/diffFilter";
import { diffPlans } from "../../../refine/planDiff";
import type { OptimizeResult, RefineResult } from "../../../refine/planRefiner";
import type { MultiWindowMissionPlan } from "../../../../plan/planTypes";
import { CommandMarks } from "../planDiff/CommandMarks";
import { PlanDiffView } from "../planDiff/PlanDiffView";
import { DialogFrame, SaveCancelFooter } from "./DialogFrame";
import { LineList } from "./EnhancementPreview";
import { OraeLists } from "./OraeLists";

export type SelectionPreviewProps = {
  currentPlan: MultiWindowMissionPlan;
  /** A selection key of the editor whose change is scrolled into view. */
  focusKey?: string;
  onClose: () => void;
} & (
  | { mode: "refine"; result: RefineResult; onSave: (plan: MultiWindowMissionPlan, label: "Refinement") => void }
  | { mode: "optimize"; result: OptimizeResult; onSave: (plan: MultiWindowMissionPlan, label: "Optimization") => void }
);

function changedItems(plan: MultiWindowMissionPlan, result: RefineResult) {
  const phases = new Map(plan.phases.map((phase) => [phase.id, phase]));
  const stepPhase = new Map(plan.phases.flatMap((phase) => phase.steps.map((step) => [step.id, phase.label] as const)));
  return [
    ...result.changedPhaseIds.map((id) => ({
      id,
      kind: "phase" as const,
      text: `Phase: ${phases.get(id)?.label ?? id}`,
    })),
    ...result.changedStepIds.map((id) => ({
      id,
      kind: "step" as const,
      text: stepPhase.has(id) ? `${stepPhase.get(id)} · ${id}` : id,
    })),
  ];
}

export function SelectionPreview(props: SelectionPreviewProps) {
  const { currentPlan, result, focusKey, onClose } = props;
  const [filter, setFilter] = useState<DiffFilter>(EMPTY_DIFF_FILTER);
  const diff = useMemo(() => diffPlans(currentPlan, result.refinedPlan), [currentPlan, result.refinedPlan]);
  const commands = useMemo(() => commandChanges(diff), [diff]);
  const optimized = props.mode === "optimize";
  const save = () => {
    if (props.mode === "optimize") props.onSave(props.result.refinedPlan, "Optimization");
    else props.onSave(props.result.refinedPlan, "Refinement");
  };
  const jump = (line: string) => setFilter(diffFilterFromText(line, diff));
  const items = changedItems(result.refinedPlan, result);
  return (
    <DialogFrame
      title={optimized ? "Optimized selection ready" : "Refined selection ready"}
      onClose={onClose}
      onSubmit={save}
      footer={
        <SaveCancelFooter
          saveLabel={optimized ? "Save optimized plan" : "Save refined plan"}
          onSave={save}
          onCancel={onClose}
        />
      }
    >
      <CommandMarks changes={commands} />
      <LineList heading="Highlights" lines={result.highlights} onPick={jump} />
      <LineList heading="Expected outcome change" lines={result.expectedOutcomeChanges} onPick={jump} />
      {items.length > 0 && (
        <section aria-label="Changed items">
          <h4 className="mb-1 font-semibold text-zinc-300">Changed items</h4>
          <div className="flex flex-wrap gap-1">
            {items.map((item) => (
              <button
                key={`${item.kind}:${item.id}`}
                type="button"
                className="rounded border border-zinc-700 px-1.5 py-0.5 hover:bg-zinc-800"
                onClick={() =>
                  setFilter({
                    buckets: [],
                    stepIds: item.kind === "step" ? [item.id] : [],
                    phaseIds: item.kind === "phase" ? [item.id] : [],
                  })
                }
              >
                {item.text}
              </button>
            ))}
          </div>
        </section>
      )}
      <PlanDiffView diff={diff} filter={filter} onFilterChange={setFilter} focusKey={focusKey} />
      {props.mode === "optimize" && <OraeLists summary={props.result.oraeSummary} />}
    </DialogFrame>
  );
}
