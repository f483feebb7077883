// The details of the node chosen in the field or the side list.

import type { DesktopWorldState, WorldEntity } from "../worldState";
import type { FieldNode } from "./worldField";

const NONE = "—";

const list = (values: readonly string[]) => (values.length ? values.join(", ") : NONE);

function fieldsOf(node: FieldNode, state: DesktopWorldState): [string, string][] {
  const location = state.locations.find((entry) => entry.id === node.id);
  const entity = state.entities.find((entry) => entry.id === node.id);
  const linking: WorldEntity[] = location ? state.entities.filter((e) => e.locations.includes(location.id)) : [];
  const programs = entity ? [entity] : linking;
  const names = new Map(state.locations.map((entry) => [entry.id, entry.displayName]));
  return [
    ["Fingerprint", location?.fingerprint ?? NONE],
    ["Native window id", location?.lastNativeWindowId ?? NONE],
    ["Bounds", location?.boundsHint ? `${location.boundsHint.width} × ${location.boundsHint.height}` : NONE],
    ["Last seen", location ? new Date(location.lastSeenAt).toLocaleString() : NONE],
    ["Entity ids", list(linking.map((e) => e.id))],
    ["Exe hints", list(programs.flatMap((e) => (e.type === "program" ? (e.exeHints ?? []) : [])))],
    ["Origin", list(programs.flatMap((e) => (e.type === "site" && e.origin ? [e.origin] : [])))],
    ["Linked locations", list(entity ? entity.locations.map((id) => names.get(id) ?? id) : [])],
  ];
}

export function SelectedVector({ node, state }: { node: FieldNode | undefined; state: DesktopWorldState }) {
  return (
    <section className="rounded border border-zinc-800 p-2" aria-label="Selected vector">
      <h3 className="mb-1 font-semibold text-zinc-300">Selected vector</h3>
      {!node ? (
        <p className="text-zinc-500">Pick a node in the field or the list.</p>
      ) : (
        <>
          <p className="truncate text-zinc-200">{node.label}</p>
          <dl className="grid grid-cols-[auto_1fr] gap-x-2 gap-y-0.5">
            {fieldsOf(node, state).map(([name, value]) => (
              <div key={name} className="contents">
                <dt className="text-zinc-500">{name}</dt>
                <dd className="break-all text-zinc-300">{value}</dd>
              </div>
            ))}
          </dl>
        </>
      )}
    </section>
  );
}
