import { MoreHorizontal, Wand2 } from "lucide-react";
import { type ReactNode, useState } from "react";
import type { MissionPhase, MissionStep } from "../../../../plan/planTypes";
import type { TraceStep } from "../../../../plan/run";
import { stepKey } from "../../../refine/selection";
import { ActionPicker } from "./ActionPicker";
import type { EditorContext } from "./editorContext";
import { ParamChip } from "./ParamChip";
import { isLongValue, orderedParamKeys } from "./paramValues";
import {
  type StepAt,
  addParam,
  changeAction,
  deleteStep,
  duplicateStep,
  insertBlankStep,
  moveStep,
  replaceStep,
} from "./planEdits";
import { RawJsonEditor } from "./RawJsonEditor";
import { stepBadges } from "./stepBadges";
import type { SelectionHandlers } from "./selectionHandlers";

export interface StepRowProps {
  ctx: EditorContext;
  at: StepAt;
  phase: MissionPhase;
  step: MissionStep;
  trace?: TraceStep;
  current: boolean;
  selection: SelectionHandlers;
  below?: ReactNode;
}

const BADGE_TONE = {
  info: "border-sky-800 text-sky-300",
  warn: "border-amber-700 text-amber-300",
  error: "border-red-800 text-red-300",
};

/** One step: its action, its params, its badges and its menu. */
export function StepRow({ ctx, at, phase, step, trace, current, selection, below }: StepRowProps) {
  const [picking, setPicking] = useState(false);
  const [menu, setMenu] = useState(false);
  const [confirmDelete, setConfirmDelete] = useState(false);
  const [rawJson, setRawJson] = useState(false);
  const [newParam, setNewParam] = useState<string | null>(null);
  const key = stepKey(step.id);
  const keys = orderedParamKeys(step.params);
  const short = keys.filter((name) => !isLongValue(name, step.params[name]));
  const long = keys.filter((name) => isLongValue(name, step.params[name]));
  const act = (run: () => void) => () => {
    setMenu(false);
    run();
  };

  return (
    <li
      data-step-id={step.id}
      data-current={current ? "true" : undefined}
      {...selection.itemProps(key)}
      className={`rounded border p-1.5 ${selection.isSelected(key) ? "border-teal-500 bg-teal-950/30" : current ? "border-sky-700" : "border-zinc-800"}`}
    >
      <div className="flex flex-wrap items-center gap-1">
        <div className="relative">
          <button
            type="button"
            aria-label={`Action ${step.action}`}
            disabled={!ctx.editable}
            className="rounded bg-zinc-800 px-1.5 font-mono text-[11px] text-teal-300"
            onClick={() => setPicking((on) => !on)}
          >
            {step.action}
          </button>
          {picking && (
            <ActionPicker
              onClose={() => setPicking(false)}
              onPick={(action) => {
                setPicking(false);
                ctx.apply(changeAction(ctx.plan, at, action));
              }}
            />
          )}
        </div>
        <span className="font-mono text-[10px] text-zinc-600">{step.id}</span>
        {stepBadges(ctx.plan, phase, step, trace).map((badge) => (
          <span
            key={badge.text}
            data-badge={badge.tone}
            title={badge.title}
            className={`rounded border px-1 text-[10px] ${BADGE_TONE[badge.tone]}`}
          >
            {badge.text}
          </span>
        ))}
        <span className="ml-auto flex items-center gap-1">
          {ctx.refineItem && (
            <button type="button" aria-label="Refine step" onClick={() => ctx.refineItem?.(key)}>
              <Wand2 size={12} />
            </button>
          )}
          {ctx.editable && (
            <button type="button" aria-label="Step menu" onClick={() => setMenu((on) => !on)}>
              <MoreHorizontal size={12} />
            </button>
          )}
        </span>
      </div>
      {menu && (
        <div role="menu" aria-label="Step menu" className="mt-1 flex flex-wrap gap-1 text-[11px]">
          <button type="button" role="menuitem" onClick={act(() => setRawJson(true))}>
            Edit as JSON
          </button>
          {ctx.record && (
            <button
              type="button"
              role="menuitem"
              onClick={act(() => ctx.record?.({ kind: "into", phaseId: phase.id, index: at.step + 1 }))}
            >
              Record steps after this
            </button>
          )}
          <button
            type="button"
            role="menuitem"
            onClick={act(() => ctx.apply(insertBlankStep(ctx.plan, at.phase, at.step)))}
          >
            Insert blank step after
          </button>
          <button type="button" role="menuitem" onClick={act(() => ctx.apply(duplicateStep(ctx.plan, at)))}>
            Duplicate
          </button>
          <button type="button" role="menuitem" onClick={act(() => ctx.apply(moveStep(ctx.plan, at, -1)))}>
            Move up
          </button>
          <button type="button" role="menuitem" onClick={act(() => ctx.apply(moveStep(ctx.plan, at, 1)))}>
            Move down
          </button>
          <button type="button" role="menuitem" onClick={act(() => setConfirmDelete(true))}>
            Delete step
          </button>
        </div>
      )}
      {confirmDelete && (
        <div role="alertdialog" className="mt-1 flex items-center gap-2 text-[11px]">
          <span>Delete this step?</span>
          <button
            type="button"
            className="rounded bg-red-800 px-1.5"
            onClick={() => {
              setConfirmDelete(false);
              ctx.apply(deleteStep(ctx.plan, at));
            }}
          >
            Yes, delete
          </button>
          <button
            type="button"
            className="rounded border border-zinc-700 px-1.5"
            onClick={() => setConfirmDelete(false)}
          >
            Keep
          </button>
        </div>
      )}
      {rawJson ? (
        <div className="mt-1">
          <RawJsonEditor
            step={step}
            onCancel={() => setRawJson(false)}
            onApply={(fields) => {
              setRawJson(false);
              ctx.apply(replaceStep(ctx.plan, at, fields));
            }}
          />
        </div>
      ) : (
        <div className="mt-1 flex flex-wrap gap-1">
          {[...short, ...long].map((name) => (
            <ParamChip key={name} ctx={ctx} at={at} name={name} value={step.params[name]} />
          ))}
          {ctx.editable &&
            (newParam === null ? (
              <button type="button" className="text-[10px] text-zinc-500" onClick={() => setNewParam("")}>
                Add param
              </button>
            ) : (
              <input
                autoFocus
                aria-label="New param name"
                className="w-28 rounded border border-zinc-700 bg-zinc-950 px-1 text-[11px]"
                value={newParam}
                onChange={(event) => setNewParam(event.target.value)}
                onBlur={() => setNewParam(null)}
                onKeyDown={(event) => {
                  if (event.key === "Escape") setNewParam(null);
                  else if (event.key === "Enter") {
                    event.preventDefault();
                    ctx.apply(addParam(ctx.plan, at, newParam));
                    setNewParam(null);
                  }
                }}
              />
            ))}
        </div>
      )}
      {below && <div className="mt-1">{below}</div>}
    </li>
  );
}
