import { useEffect, useRef, useState } from "react";
import { Dices, X } from "lucide-react";
import type { OptimizeResult, RefineResult } from "../../../refine/planRefiner";
import { selectionCounts } from "../../../refine/selection";
import type { MultiWindowMissionPlan } from "../../../../plan/planTypes";
import { errorText } from "../../../../common/errorText";
import { DialogFrame, PLAIN_BUTTON, PRIMARY_BUTTON } from "./DialogFrame";
import {
  appendComment,
  COMMENT_PLACEHOLDER,
  NEEDS_COMMENT,
  REFINE_PRESETS,
  SUGGESTION_FALLBACK,
} from "./refinePresets";

/** The part of the plan refiner the dialog calls. */
export interface RefineDialogService {
  refine(plan: MultiWindowMissionPlan, keys: readonly string[], comment: string): Promise<RefineResult>;
  optimize(plan: MultiWindowMissionPlan, keys: readonly string[], hint?: string): Promise<OptimizeResult>;
  autoSuggestComment(plan: MultiWindowMissionPlan, keys: readonly string[]): Promise<string>;
}

export type RefineOutcome = { mode: "refine"; result: RefineResult } | { mode: "optimize"; result: OptimizeResult };

export interface RefineDialogProps {
  plan: MultiWindowMissionPlan;
  /** Selection keys ("phase:<id>", "step:<id>") in display order. */
  selection: readonly string[];
  onSelectionChange: (keys: string[]) => void;
  refiner: RefineDialogService;
  /** A finished rewrite; the caller opens its preview. */
  onDone: (outcome: RefineOutcome) => void;
  onCancel: () => void;
  /** True while a model call of the dialog runs (the editor stays read-only meanwhile). */
  onBusyChange?: (busy: boolean) => void;
}

function itemLabel(plan: MultiWindowMissionPlan, key: string): string {
  const [kind, ...rest] = key.split(":");
  const id = rest.join(":");
  if (kind === "phase") return `Phase: ${plan.phases.find((phase) => phase.id === id)?.label ?? id}`;
  for (const phase of plan.phases) {
    const step = phase.steps.find((s) => s.id === id);
    if (step) return `${phase.label} · ${step.action} (${step.id})`;
  }
  return id;
}

export function RefineDialog(props: RefineDialogProps) {
  const { plan, selection, onSelectionChange, refiner, onDone, onCancel, onBusyChange } = props;
  const [comment, setComment] = useState("");
  const [busy, setBusy] = useState<"" | "suggest" | "refine" | "optimize">("");
  const [notice, setNotice] = useState("");
  const [failed, setFailed] = useState(false);
  const counts = selectionCounts(selection);
  // A rewrite that finishes after the dialog was cancelled or closed is dropped.
  const closed = useRef(false);
  useEffect(() => {
    closed.current = false;
    return () => {
      closed.current = true;
    };
  }, []);
  const cancel = () => {
    closed.current = true;
    onCancel();
  };

  const run = async <T,>(kind: "suggest" | "refine" | "optimize", call: () => Promise<T>): Promise<T> => {
    setBusy(kind);
    setNotice("");
    setFailed(false);
    onBusyChange?.(true);
    try {
      return await call();
    } finally {
      setBusy("");
      onBusyChange?.(false);
    }
  };

  const suggest = async () => {
    const text = await run("suggest", () => refiner.autoSuggestComment(plan, selection).catch(() => ""));
    if (!closed.current) setComment(text.trim() || SUGGESTION_FALLBACK);
  };

  const rewrite = async (mode: "refine" | "optimize") => {
    if (busy || selection.length === 0) return;
    if (mode === "refine" && comment.trim() === "") {
      setNotice(NEEDS_COMMENT);
      setFailed(false);
      return;
    }
    try {
      const outcome: RefineOutcome =
        mode === "refine"
          ? { mode, result: await run(mode, () => refiner.refine(plan, selection, comment.trim())) }
          : { mode, result: await run(mode, () => refiner.optimize(plan, selection, comment.trim() || undefined)) };
      if (!closed.current) onDone(outcome);
    } catch (error) {
      if (closed.current) return;
      setNotice(errorText(error));
      setFailed(true);
    }
  };

  return (
    <DialogFrame
      title="Refine selection"
      subtitle={`${counts.phases} phase(s) · ${counts.steps} step(s) highlighted`}
      onClose={cancel}
      onSubmit={() => void rewrite("refine")}
      footer={
        <>
          <button type="button" className={PLAIN_BUTTON} onClick={cancel}>
            Cancel
          </button>
          <button
            type="button"
            className={PLAIN_BUTTON}
            disabled={busy !== "" || selection.length === 0}
            onClick={() => void rewrite("optimize")}
          >
            {busy === "optimize" ? "Optimizing…" : "Optimize (ORAE)"}
          </button>
          <button
            type="button"
            className={PRIMARY_BUTTON}
            disabled={busy !== "" || selection.length === 0}
            onClick={() => void rewrite("refine")}
          >
            {busy === "refine" ? "Refining…" : "Refine selection"}
          </button>
        </>
      }
    >
      <ul aria-label="Highlighted items" className="flex flex-wrap gap-1">
        {selection.map((key) => {
          const label = itemLabel(plan, key);
          return (
            <li key={key} className="flex items-center gap-1 rounded border border-zinc-700 px-1.5 py-0.5">
              {label}
              <button
                type="button"
                aria-label={`Remove ${label}`}
                onClick={() => onSelectionChange(selection.filter((k) => k !== key))}
                className="rounded hover:bg-zinc-800"
              >
                <X size={12} />
              </button>
            </li>
          );
        })}
      </ul>
      <label className="flex flex-col gap-1">
        <span className="font-semibold">What should change?</span>
        <textarea
          value={comment}
          rows={5}
          placeholder={COMMENT_PLACEHOLDER}
          onChange={(event) => setComment(event.target.value)}
          className="rounded border border-zinc-700 bg-zinc-950 p-2"
        />
      </label>
      <div className="flex flex-wrap items-center gap-1">
        <button
          type="button"
          className={PLAIN_BUTTON}
          disabled={busy !== ""}
          onClick={() => void suggest()}
          title="Let the model propose a comment"
        >
          <Dices size={12} className="mr-1 inline" />
          {busy === "suggest" ? "Rolling…" : "Roll suggestion"}
        </button>
        {REFINE_PRESETS.map((preset) => (
          <button
            key={preset.label}
            type="button"
            className={PLAIN_BUTTON}
            title={preset.comment}
            onClick={() => setComment((current) => appendComment(current, preset.comment))}
          >
            {preset.label}
          </button>
        ))}
      </div>
      {notice && (
        <p role="alert" className={failed ? "text-red-400" : "text-amber-300"}>
          {notice}
        </p>
      )}
    </DialogFrame>
  );
}
