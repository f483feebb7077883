import { useEffect, useRef, useState } from "react";
import { useService } from "../../ui/useService";
import type { QueueItem } from "../../missions/queue/queueItems";
import type { RunIfChoice } from "../../missions/queue/missionQueueService";
import type { InsightsServices } from "./insightsServices";

const RUN_IF: [RunIfChoice, string][] = [
  ["always", "always"],
  ["prev_succeeded", "if prev ✓"],
  ["prev_failed", "if prev ✗"],
];

const conditionNote = (item: QueueItem) =>
  item.runIf && item.status !== "queued" ? (item.runIf === "prev_succeeded" ? " · if prev ✓" : " · if prev ✗") : "";

/** The mission queue: run or stop it, save it as a routine, and arrange its items. */
export function QueueTab({ services, showRoutines }: { services: InsightsServices; showRoutines: () => void }) {
  const { queue, routines } = services;
  const items = useService(queue.subscribe, () => queue.list());
  const active = useService(queue.subscribe, () => queue.isActive());
  const [stopOnFailure, setStopOnFailure] = useState(false);
  const [routineName, setRoutineName] = useState<string | null>(null);
  const nameField = useRef<HTMLInputElement>(null);
  const naming = routineName !== null;
  // The default name is selected when the field opens, so typing a name replaces it.
  useEffect(() => {
    if (naming) nameField.current?.select();
  }, [naming]);
  const pending = items.filter((item) => item.status === "queued").length;
  const kept = items.filter((item) => item.status !== "cancelled");

  const saveAsRoutine = (name: string) => {
    if (!name.trim()) return;
    if (routines.save(name.trim(), routines.queueItemsToRoutineItems(kept))) {
      setRoutineName(null);
      showRoutines();
    }
  };

  return (
    <div className="flex flex-col gap-2 text-xs">
      <div className="flex flex-wrap items-center gap-2">
        {active ? (
          <button type="button" className="rounded border border-red-700 px-2 py-1" onClick={() => queue.stop()}>
            Stop
          </button>
        ) : (
          <>
            <button
              type="button"
              disabled={pending === 0}
              className="rounded border border-teal-700 px-2 py-1 disabled:opacity-50"
              onClick={() => queue.start({ stopOnFailure })}
            >
              {` Run queue (${pending})`}
            </button>
            <label className="flex items-center gap-1 text-zinc-400">
              <input type="checkbox" checked={stopOnFailure} onChange={(e) => setStopOnFailure(e.target.checked)} />
              Stop on failure
            </label>
          </>
        )}
        <button
          type="button"
          disabled={items.length === 0}
          className="rounded border border-zinc-700 px-2 py-1 disabled:opacity-50"
          onClick={() => setRoutineName(`Routine (${kept.length} items)`)}
        >
          Save as routine
        </button>
        <button
          type="button"
          className="rounded border border-zinc-700 px-2 py-1"
          onClick={() => queue.clearFinished()}
        >
          Clear finished
        </button>
      </div>
      {routineName !== null && (
        <form
          className="flex items-center gap-1"
          onSubmit={(event) => {
            event.preventDefault();
            saveAsRoutine(routineName);
          }}
        >
          <label className="text-zinc-400" htmlFor="routine-name">
            Routine name
          </label>
          <input
            id="routine-name"
            ref={nameField}
            autoFocus
            className="flex-1 bg-zinc-900 px-1"
            value={routineName}
            onChange={(e) => setRoutineName(e.target.value)}
          />
          <button type="submit" className="rounded border border-teal-700 px-2">
            Save
          </button>
          <button type="button" className="rounded border border-zinc-700 px-2" onClick={() => setRoutineName(null)}>
            Cancel
          </button>
        </form>
      )}
      {items.length === 0 ? (
        <p className="text-zinc-500">
          Queue is empty. Add items from the Macros tab ("Queue"), Skills tab ("Queue"), or History. Items run one after
          another through the engine — line them up and walk away.
        </p>
      ) : (
        <ol className="flex flex-col gap-1">
          {items.map((item, index) => (
            <li key={item.id} className="flex items-center gap-2 rounded border border-zinc-800 px-2 py-1">
              <span className="text-zinc-500">{index + 1}.</span>
              <span className="truncate text-zinc-100" title={item.label}>
                {item.label}
              </span>
              <span className="text-zinc-500">{item.kind}</span>
              <span className="text-zinc-300" data-testid="queue-status">
                {item.status}
                {conditionNote(item)}
              </span>
              <select
                aria-label={`Run ${item.label}`}
                className="ml-auto bg-zinc-900"
                value={item.runIf ?? "always"}
                onChange={(e) => queue.setItemRunIf(item.id, e.target.value as RunIfChoice)}
              >
                {RUN_IF.map(([value, label]) => (
                  <option key={value} value={value}>
                    {label}
                  </option>
                ))}
              </select>
              <button type="button" aria-label={`Remove ${item.label}`} onClick={() => queue.removeItem(item.id)}>
                ×
              </button>
            </li>
          ))}
        </ol>
      )}
    </div>
  );
}
