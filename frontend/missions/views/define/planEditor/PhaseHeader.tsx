import { MoreHorizontal, Wand2 } from "lucide-react";
import { useState } from "react";
import type { FailurePolicy, MissionPhase } from "../../../../plan/planTypes";
import { effectiveExecutionTarget } from "../../../../plan/executionTarget";
import { phaseKey } from "../../../refine/selection";
import { FAILURE_POLICIES } from "./actionCatalogue";
import type { EditorContext } from "./editorContext";
import {
  addPhase,
  deletePhase,
  duplicatePhase,
  movePhase,
  renamePhase,
  setFailurePolicy,
  setTargetAppValue,
  toggleApprovalGate,
} from "./planEdits";
import type { SelectionHandlers } from "./selectionHandlers";

export interface PhaseHeaderProps {
  ctx: EditorContext;
  index: number;
  phase: MissionPhase;
  selection: SelectionHandlers;
  /** Workspace names by environment id, for the target chip. */
  workspaceName: (environmentId: string) => string | undefined;
}

function InlineText({
  label,
  value,
  editable,
  onCommit,
  className = "",
}: {
  label: string;
  value: string;
  editable: boolean;
  onCommit: (text: string) => void;
  className?: string;
}) {
  const [draft, setDraft] = useState<string | null>(null);
  if (draft === null) {
    return (
      <button
        type="button"
        title={label}
        aria-label={label}
        disabled={!editable}
        className={className}
        onClick={() => setDraft(value)}
      >
        {value || "—"}
      </button>
    );
  }
  const done = (commit: boolean) => {
    setDraft(null);
    if (commit && draft !== value) onCommit(draft);
  };
  return (
    <input
      autoFocus
      aria-label={label}
      className="rounded border border-teal-700 bg-zinc-950 px-1 text-xs"
      value={draft}
      onChange={(event) => setDraft(event.target.value)}
      onBlur={() => done(true)}
      onKeyDown={(event) => {
        if (event.key === "Enter") done(true);
        else if (event.key === "Escape") done(false);
      }}
    />
  );
}

/** A phase's label, menu and chips. */
export function PhaseHeader({ ctx, index, phase, selection, workspaceName }: PhaseHeaderProps) {
  const [menu, setMenu] = useState(false);
  const key = phaseKey(phase.id);
  const target = effectiveExecutionTarget(ctx.plan, phase, undefined);
  const onHost = target.kind === "host";
  const targetLabel = onHost ? "HOST" : (workspaceName(target.environmentId) ?? target.environmentId).toUpperCase();
  const act = (run: () => void) => () => {
    setMenu(false);
    run();
  };
  return (
    <div
      data-phase-id={phase.id}
      {...selection.itemProps(key)}
      className={`flex flex-wrap items-center gap-1 rounded px-1 py-0.5 text-xs ${selection.isSelected(key) ? "bg-teal-950/40 ring-1 ring-teal-500" : ""}`}
    >
      <span className="text-zinc-500">{index + 1}.</span>
      <InlineText
        label="Rename phase"
        value={phase.label}
        editable={ctx.editable}
        className="font-semibold text-zinc-100"
        onCommit={(text) => ctx.apply(renamePhase(ctx.plan, index, text))}
      />
      <span
        className="rounded border border-zinc-700 px-1 text-[10px] text-zinc-400"
        title={
          onHost
            ? "Runs on your desktop — uses your screen and mouse"
            : "Runs inside the Private Workspace — you keep your screen and mouse"
        }
      >
        {targetLabel}
      </span>
      <select
        aria-label="Failure policy"
        disabled={!ctx.editable}
        className="rounded border border-zinc-700 bg-zinc-950 text-[10px]"
        value={phase.failurePolicy}
        onChange={(event) => ctx.apply(setFailurePolicy(ctx.plan, index, event.target.value as FailurePolicy))}
      >
        {FAILURE_POLICIES.map(({ policy, hint }) => (
          <option key={policy} value={policy} title={`Set failure policy to ${policy}: ${hint}`}>
            {policy}
          </option>
        ))}
      </select>
      <button
        type="button"
        disabled={!ctx.editable}
        className={`rounded border px-1 text-[10px] ${phase.requiresApproval ? "border-amber-600 text-amber-300" : "border-zinc-700 text-zinc-500"}`}
        onClick={() => ctx.apply(toggleApprovalGate(ctx.plan, index))}
      >
        {phase.requiresApproval ? "Remove approval gate" : "Require approval"}
      </button>
      {phase.outputCapture?.storageKey && (
        <span className="rounded border border-zinc-700 px-1 text-[10px] text-zinc-400">
          capture: {phase.outputCapture.storageKey}
        </span>
      )}
      <span className="text-[10px] text-zinc-500">{phase.targetApplication.type}:</span>
      <InlineText
        label="Change target app"
        value={phase.targetApplication.value}
        editable={ctx.editable}
        className="text-[10px] text-zinc-300"
        onCommit={(text) => ctx.apply(setTargetAppValue(ctx.plan, index, text))}
      />
      <span className="ml-auto flex items-center gap-1">
        {ctx.refineItem && (
          <button type="button" aria-label="Refine phase" onClick={() => ctx.refineItem?.(key)}>
            <Wand2 size={12} />
          </button>
        )}
        {ctx.editable && (
          <button type="button" aria-label="Phase menu" onClick={() => setMenu((on) => !on)}>
            <MoreHorizontal size={12} />
          </button>
        )}
      </span>
      {menu && (
        <div role="menu" aria-label="Phase menu" className="flex w-full flex-wrap gap-1 text-[11px]">
          {ctx.record && (
            <button
              type="button"
              role="menuitem"
              onClick={act(() => ctx.record?.({ kind: "into", phaseId: phase.id, index: phase.steps.length }))}
            >
              Record steps into this phase
            </button>
          )}
          <button type="button" role="menuitem" onClick={act(() => ctx.apply(addPhase(ctx.plan, index)))}>
            Add phase after
          </button>
          {ctx.record && (
            <button
              type="button"
              role="menuitem"
              onClick={act(() => ctx.record?.({ kind: "phaseAfter", phaseId: phase.id }))}
            >
              Record a new phase after
            </button>
          )}
          <button type="button" role="menuitem" onClick={act(() => ctx.apply(duplicatePhase(ctx.plan, index)))}>
            Duplicate phase
          </button>
          <button type="button" role="menuitem" onClick={act(() => ctx.apply(movePhase(ctx.plan, index, -1)))}>
            Move phase up
          </button>
          <button type="button" role="menuitem" onClick={act(() => ctx.apply(movePhase(ctx.plan, index, 1)))}>
            Move phase down
          </button>
          <button type="button" role="menuitem" onClick={act(() => ctx.apply(deletePhase(ctx.plan, index)))}>
            Delete phase
          </button>
        </div>
      )}
    </div>
  );
}
