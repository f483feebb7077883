import { useState } from "react";
import { ACTION_CATALOGUE } from "./actionCatalogue";

/** The action chip's picker: the catalogue filtered by the typed text, or the text itself. */
export function ActionPicker({ onPick, onClose }: { onPick: (action: string) => void; onClose: () => void }) {
  const [filter, setFilter] = useState("");
  const needle = filter.trim().toLowerCase();
  const entries = ACTION_CATALOGUE.filter((entry) => !needle || entry.action.includes(needle));
  return (
    <div className="absolute z-20 mt-1 w-64 rounded border border-zinc-700 bg-zinc-900 p-1 text-[11px]">
      <input
        autoFocus
        aria-label="Action"
        placeholder="Filter or type an action…"
        className="w-full rounded border border-zinc-700 bg-zinc-950 p-1"
        value={filter}
        onChange={(event) => setFilter(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === "Escape") onClose();
          else if (event.key === "Enter" && filter.trim()) {
            event.preventDefault();
            onPick(entries.length === 1 ? entries[0].action : filter.trim());
          }
        }}
      />
      <ul role="listbox" aria-label="Actions">
        {entries.map((entry) => (
          <li key={entry.action}>
            <button
              type="button"
              role="option"
              aria-selected="false"
              className="flex w-full justify-between gap-2 rounded px-1 text-left hover:bg-zinc-800"
              onClick={() => onPick(entry.action)}
            >
              <span className="font-mono">{entry.action}</span>
              <span className="truncate text-zinc-500">{entry.hint}</span>
            </button>
          </li>
        ))}
      </ul>
    </div>
  );
}
