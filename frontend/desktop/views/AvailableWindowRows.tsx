// The side panel's window list: one selectable row per window, with its badges, and Track (or
// Stop) for that window alone.

import type { WindowRow } from "./sidePanelModel";

export interface AvailableWindowRowsProps {
  rows: readonly WindowRow[];
  selected: ReadonlySet<string>;
  /** Whether a DevTools browser answers: browser rows then carry "CDP". */
  cdpReachable: boolean;
  onToggle(windowId: string): void;
  onTrack(windowId: string): void;
  onStop(windowId: string): void;
}

const BADGE = "rounded px-1 text-[10px]";

export function AvailableWindowRows(props: AvailableWindowRowsProps) {
  const { rows, selected, cdpReachable, onToggle } = props;
  if (rows.length === 0) return <p className="text-zinc-500">No windows listed</p>;
  return (
    <ul className="flex flex-col gap-1" aria-label="Available Windows">
      {rows.map(({ window, tracked, recent, browser, minimised }) => (
        <li
          key={window.id}
          data-window-id={window.id}
          className="flex items-center gap-1 rounded border border-zinc-800 pr-1 hover:bg-zinc-900"
        >
          <label className="flex min-w-0 flex-1 items-center gap-2 px-2 py-1">
            <input
              type="checkbox"
              checked={selected.has(window.id)}
              disabled={tracked}
              onChange={() => onToggle(window.id)}
              aria-label={window.title || window.id}
            />
            <span className="min-w-0 flex-1">
              <span className={`block truncate ${minimised ? "text-zinc-500" : "text-zinc-200"}`} title={window.title}>
                {window.title || window.id}
              </span>
              <span className="block truncate text-zinc-500">{window.process_name}</span>
            </span>
            {tracked && <span className={`${BADGE} bg-teal-800 text-teal-100`}>TRACKED</span>}
            {recent !== "none" && <span className={`${BADGE} bg-zinc-700 text-zinc-200`}>Recent</span>}
            {browser && cdpReachable && <span className={`${BADGE} bg-blue-800 text-blue-100`}>CDP</span>}
          </label>
          <button
            type="button"
            aria-label={`${tracked ? "Stop" : "Track"} ${window.title || window.id}`}
            className={`rounded px-1.5 py-0.5 ${tracked ? "bg-zinc-800 text-zinc-200" : "bg-teal-700 text-white"}`}
            onClick={() => (tracked ? props.onStop(window.id) : props.onTrack(window.id))}
          >
            {tracked ? "Stop" : "Track"}
          </button>
        </li>
      ))}
    </ul>
  );
}
