import { useMemo } from "react";
import { commandChanges } from "../../../refine/commandChanges";
import { diffPlans } from "../../../refine/planDiff";
import type { EnhanceResult } from "../../../refine/planEnhancer";
import type { MultiWindowMissionPlan } from "../../../../plan/planTypes";
import { CommandMarks } from "../planDiff/CommandMarks";
import { DialogFrame, SaveCancelFooter } from "./DialogFrame";
import { OraeLists } from "./OraeLists";

export interface EnhancementPreviewProps {
  currentPlan: MultiWindowMissionPlan;
  result: EnhanceResult;
  /** Saving is an accepted plan change under the label "Enhancement". */
  onSave: (plan: MultiWindowMissionPlan, label: "Enhancement") => void;
  onClose: () => void;
}

export function EnhancementPreview({ currentPlan, result, onSave, onClose }: EnhancementPreviewProps) {
  const commands = useMemo(
    () => commandChanges(diffPlans(currentPlan, result.enhancedPlan)),
    [currentPlan, result.enhancedPlan],
  );
  const save = () => onSave(result.enhancedPlan, "Enhancement");
  return (
    <DialogFrame
      title="Enhanced mission plan ready"
      onClose={onClose}
      onSubmit={save}
      footer={<SaveCancelFooter saveLabel="Save enhanced plan" onSave={save} onCancel={onClose} />}
    >
      <CommandMarks changes={commands} />
      <LineList heading="Enhancement highlights" lines={result.highlights} />
      <LineList heading="Expected outcome change" lines={result.expectedOutcomeChanges} />
      <OraeLists summary={result.oraeSummary} />
    </DialogFrame>
  );
}

export function LineList({
  heading,
  lines,
  onPick,
}: {
  heading: string;
  lines: readonly string[];
  onPick?: (line: string) => void;
}) {
  if (lines.length === 0) return null;
  return (
    <section aria-label={heading}>
      <h4 className="mb-1 font-semibold text-zinc-300">{heading}</h4>
      <ul className="list-disc pl-4">
        {lines.map((line, i) => (
          <li key={i}>
            {onPick ? (
              <button type="button" className="text-left hover:text-sky-300" onClick={() => onPick(line)}>
                {line}
              </button>
            ) : (
              line
            )}
          </li>
        ))}
      </ul>
    </section>
  );
}
