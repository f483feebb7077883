import { useState } from "react";
import type { MissionStep } from "../../../../plan/planTypes";
import { checkRawStep, rawStepText } from "./rawStepJson";

export interface RawJsonEditorProps {
  step: MissionStep;
  onApply: (fields: Omit<MissionStep, "id">) => void;
  onCancel: () => void;
}

/** The step (without its id) as JSON; applied only when it passes the checks. */
export function RawJsonEditor({ step, onApply, onCancel }: RawJsonEditorProps) {
  const [text, setText] = useState(() => rawStepText(step));
  const check = checkRawStep(text);
  const apply = () => {
    if (check.ok) onApply(check.step);
  };
  return (
    <div className="flex flex-col gap-1 rounded border border-zinc-700 bg-zinc-950 p-2 text-[11px]">
      <div className="flex justify-between text-zinc-400">
        <span>Raw step JSON</span>
        <span>Ctrl+Enter applies · Esc cancels</span>
      </div>
      <textarea
        autoFocus
        aria-label="Raw step JSON"
        rows={10}
        spellCheck={false}
        className="w-full rounded border border-zinc-800 bg-black p-1 font-mono"
        value={text}
        onChange={(event) => setText(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === "Escape") {
            event.preventDefault();
            onCancel();
          } else if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) {
            event.preventDefault();
            apply();
          } else if (event.key === "Tab") {
            event.preventDefault();
            const area = event.currentTarget;
            const start = area.selectionStart;
            const next = `${text.slice(0, start)}  ${text.slice(area.selectionEnd)}`;
            setText(next);
            queueMicrotask(() => area.setSelectionRange(start + 2, start + 2));
          }
        }}
      />
      <p role="status" className={check.ok ? (check.warning ? "text-amber-300" : "text-teal-300") : "text-red-400"}>
        {check.ok ? check.hint : check.error}
      </p>
      <div className="flex gap-2">
        <button
          type="button"
          disabled={!check.ok}
          className="rounded bg-teal-700 px-2 disabled:opacity-50"
          onClick={apply}
        >
          Apply
        </button>
        <button type="button" className="rounded border border-zinc-700 px-2" onClick={onCancel}>
          Cancel
        </button>
      </div>
    </div>
  );
}
