import type { PaletteCommand } from "./commandCatalogue";

export function CommandPalette({ commands, onClose }: { commands: PaletteCommand[]; onClose: () => void }) {
  return (
    <ul className="flex flex-col text-sm">
      {commands.map((command) => (
        <li key={command.id}>
          <button
            type="button"
            className="w-full rounded px-2 py-1 text-left hover:bg-zinc-800"
            onClick={() => {
              onClose();
              command.action();
            }}
          >
            <span className="mr-2 text-[10px] uppercase text-zinc-500">{command.group}</span>
            {command.title}
          </button>
        </li>
      ))}
    </ul>
  );
}
