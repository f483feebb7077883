import { useState } from "react";
import type { VariableGroup } from "./variables";

/** "Insert variable": the groups of keys a string param may reference. */
export function VariableMenu({ groups, onPick }: { groups: readonly VariableGroup[]; onPick: (key: string) => void }) {
  const [open, setOpen] = useState(false);
  return (
    <div className="relative inline-block">
      <button
        type="button"
        className="rounded border border-zinc-700 px-1.5 text-[10px] text-zinc-300"
        // Keeps the edited field's cursor where it is.
        onMouseDown={(event) => event.preventDefault()}
        onClick={() => setOpen((on) => !on)}
      >
        Insert variable
      </button>
      {open && (
        <div
          role="menu"
          aria-label="Variables"
          className="absolute z-20 mt-1 w-64 rounded border border-zinc-700 bg-zinc-900 p-1"
        >
          {groups.length === 0 && <p className="p-1 text-zinc-500">No variables in this plan yet.</p>}
          {groups.map((group) => (
            <div key={group.title} role="group" aria-label={group.title}>
              <p className="px-1 pt-1 text-[10px] uppercase text-zinc-500">{group.title}</p>
              {group.options.map((option) => (
                <button
                  key={option.key}
                  type="button"
                  role="menuitem"
                  className="flex w-full justify-between gap-2 rounded px-1 text-left hover:bg-zinc-800"
                  onMouseDown={(event) => event.preventDefault()}
                  onClick={() => {
                    setOpen(false);
                    onPick(option.key);
                  }}
                >
                  <span className="font-mono">{`{{${option.key}}}`}</span>
                  <span className="truncate text-zinc-500">{option.description}</span>
                </button>
              ))}
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
