// Unresolved contradictions, each settled by choosing a side, and the latest timeline events.

import type { OrgContradiction, OrgModelState } from "../orgModel/orgModelTypes";
import { TIMELINE_SHOWN } from "./panelModel";

function Side({ label, side, onChoose }: { label: string; side: OrgContradiction["a"]; onChoose: () => void }) {
  return (
    <div className="flex-1 rounded border border-zinc-800 p-2">
      <p className="text-zinc-200">{side.value}</p>
      {side.evidence.map((evidence, index) => (
        <p key={index} className="italic text-zinc-500">
          “{evidence.quote}”
        </p>
      ))}
      <button type="button" className="mt-1 rounded border border-zinc-700 px-2 py-0.5" onClick={onChoose}>
        {label}
      </button>
    </div>
  );
}

export function ContradictionsList({
  state,
  onResolve,
  noteOf,
}: {
  state: OrgModelState;
  onResolve: (id: string, side: "a" | "b") => void;
  /** Why a contradiction asks again after the user had resolved it. */
  noteOf: (id: string) => string | undefined;
}) {
  const open = state.contradictions.filter((contradiction) => !contradiction.resolvedWith);
  if (open.length === 0) return <p className="text-xs text-zinc-500">No contradictions.</p>;
  const processName = (id: string) => state.processes.find((process) => process.id === id)?.name ?? id;
  return (
    <ul className="flex flex-col gap-2 text-xs" data-testid="tailor-contradictions">
      {open.map((contradiction) => (
        <li key={contradiction.id}>
          <p className="text-zinc-300">
            {processName(contradiction.processId)} · {contradiction.field}
          </p>
          {noteOf(contradiction.id) && <p className="text-amber-400">{noteOf(contradiction.id)}</p>}
          <div className="mt-1 flex gap-2">
            <Side label="Keep this" side={contradiction.a} onChoose={() => onResolve(contradiction.id, "a")} />
            <Side label="Keep this" side={contradiction.b} onChoose={() => onResolve(contradiction.id, "b")} />
          </div>
        </li>
      ))}
    </ul>
  );
}

export function TimelineList({ state }: { state: OrgModelState }) {
  const events = [...state.timeline].sort((a, b) => b.ts - a.ts).slice(0, TIMELINE_SHOWN);
  if (events.length === 0) return <p className="text-xs text-zinc-500">Nothing happened yet.</p>;
  return (
    <ol className="flex flex-col gap-1 text-xs text-zinc-300" data-testid="tailor-timeline">
      {events.map((event, index) => (
        <li key={`${event.ts}-${index}`}>
          <span className="text-zinc-500">{new Date(event.ts).toISOString().slice(0, 16).replace("T", " ")}</span>{" "}
          {event.type} · {event.outcome} · {event.note}
        </li>
      ))}
    </ol>
  );
}
