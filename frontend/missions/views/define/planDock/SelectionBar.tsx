import { selectionBarText } from "./selection";

export interface SelectionBarProps {
  keys: readonly string[];
  canRefine: boolean;
  onClear: () => void;
  onRefine: () => void;
  onDone: () => void;
}

export function SelectionBar({ keys, canRefine, onClear, onRefine, onDone }: SelectionBarProps) {
  return (
    <div
      role="toolbar"
      aria-label="Selection"
      className="flex flex-wrap items-center gap-2 rounded bg-teal-950/40 p-1.5 text-xs"
    >
      <span className="flex-1 text-teal-200" data-testid="selection-text">
        {selectionBarText(keys)}
      </span>
      <button type="button" className="rounded border border-zinc-700 px-1.5" onClick={onClear}>
        Clear
      </button>
      <button
        type="button"
        disabled={!canRefine || keys.length === 0}
        className="rounded bg-teal-700 px-1.5 disabled:opacity-50"
        onClick={onRefine}
      >
        Refine…
      </button>
      <button type="button" className="rounded border border-zinc-700 px-1.5" onClick={onDone}>
        Done
      </button>
    </div>
  );
}
