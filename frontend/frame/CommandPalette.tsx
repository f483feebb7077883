import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import type { PaletteCommand } from "./commandCatalogue";
import { searchCommands } from "./paletteSearch";

/** The input takes focus a moment after opening, once the palette is on screen. */
export const PALETTE_FOCUS_DELAY_MS = 30;

export interface CommandPaletteProps {
  open: boolean;
  onClose: () => void;
  /** Asked afresh on every opening (and when what it lists changes while open). */
  commands: () => PaletteCommand[];
}

/** The keyboard launcher: type to rank, arrows to choose, Enter to run. */
export function CommandPalette({ open, onClose, commands }: CommandPaletteProps) {
  const [query, setQuery] = useState("");
  const [selected, setSelected] = useState(0);
  const input = useRef<HTMLInputElement>(null);
  const list = useMemo(() => (open ? commands() : []), [open, commands]);
  const results = useMemo(() => searchCommands(list, query), [list, query]);

  useEffect(() => {
    if (!open) return;
    setQuery("");
    setSelected(0);
    const timer = window.setTimeout(() => input.current?.focus(), PALETTE_FOCUS_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, [open]);

  if (!open) return null;

  const run = (command: PaletteCommand) => {
    onClose();
    command.action();
  };
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      const step = event.key === "ArrowDown" ? 1 : -1;
      setSelected((index) => Math.min(Math.max(index + step, 0), Math.max(results.length - 1, 0)));
    } else if (event.key === "Enter") {
      event.preventDefault();
      const choice = results[selected]?.command;
      if (choice) run(choice);
    } else if (event.key === "Escape") {
      event.preventDefault();
      onClose();
    }
  };

  return (
    <div
      className="fixed inset-0 z-50 flex items-start justify-center bg-black/60 pt-[12vh]"
      data-testid="palette-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div
        role="dialog"
        aria-label="Commands"
        className="w-[min(640px,92vw)] overflow-hidden rounded-lg border border-zinc-700 bg-zinc-900 shadow-2xl"
        onKeyDown={onKeyDown}
      >
        <div className="flex items-center gap-2 border-b border-zinc-800 px-3 py-2">
          <input
            ref={input}
            aria-label="Search commands"
            className="flex-1 bg-transparent text-sm text-zinc-100 outline-none placeholder:text-zinc-500"
            placeholder="Search commands, macros, skills, missions, schedules…"
            value={query}
            onChange={(event) => {
              setQuery(event.target.value);
              setSelected(0);
            }}
          />
          <kbd className="rounded border border-zinc-700 px-1 text-[10px] text-zinc-400">esc</kbd>
        </div>
        {results.length === 0 ? (
          <p className="px-3 py-4 text-sm text-zinc-500">No matching commands.</p>
        ) : (
          <ul role="listbox" aria-label="Matching commands" className="max-h-[60vh] overflow-y-auto py-1 text-sm">
            {results.map(({ command }, index) => {
              const isSelected = index === selected;
              return (
                <li key={command.id} role="option" aria-selected={isSelected}>
                  <button
                    type="button"
                    className={`flex w-full items-center gap-2 px-3 py-1.5 text-left ${isSelected ? "bg-zinc-800" : ""}`}
                    onMouseEnter={() => setSelected(index)}
                    onClick={() => run(command)}
                  >
                    <span className="w-28 shrink-0 text-[10px] uppercase text-zinc-500">{command.group}</span>
                    <span className="flex-1 truncate text-zinc-100">{command.title}</span>
                    {isSelected && <span className="text-[10px] text-zinc-400">{command.hint ?? "run"}</span>}
                  </button>
                </li>
              );
            })}
          </ul>
        )}
      </div>
    </div>
  );
}
