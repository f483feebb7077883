import type { MacroRecording } from "../macroRecording";
import { chainText } from "./macroActions";

export interface ChainBarProps {
  recordings: readonly MacroRecording[];
  busyTitle: string | null;
  canQueue: boolean;
  onStart: () => void;
  onQueue: () => void;
  onClear: () => void;
}

const BUTTON = "rounded border border-zinc-700 px-2 py-0.5 disabled:opacity-40";

/** The selected recordings in order: one mission, each recording a phase. */
export function ChainBar({ recordings, busyTitle, canQueue, onStart, onQueue, onClear }: ChainBarProps) {
  if (recordings.length === 0) return null;
  return (
    <div className="space-y-1 rounded border border-teal-900 p-2 text-xs" aria-label="Macro chain">
      <div className="font-medium text-teal-300">{chainText(recordings)}</div>
      <p className="text-zinc-400">
        The chain runs as one mission: each macro is a phase, mapped to the current windows on its own.
      </p>
      <div className="flex gap-2">
        <button
          type="button"
          className={BUTTON}
          disabled={busyTitle !== null}
          title={busyTitle ?? undefined}
          onClick={onStart}
        >
          Start chain
        </button>
        {canQueue && (
          <button type="button" className={BUTTON} onClick={onQueue}>
            Queue chain
          </button>
        )}
        <button type="button" className={BUTTON} onClick={onClear}>
          Clear
        </button>
      </div>
    </div>
  );
}
