// The world model view: the saved world as a field of locations, programs and sites, with counts,
// a kind filter, a side list, the field (3D or flat map), the timeline, a depth legend, the chosen
// node's details and a footer. The world is loaded once when the view opens.

import { Suspense, lazy, useEffect, useMemo, useState } from "react";
import { useGuidanceContext } from "../../onboarding/views/guidanceContext";
import type { DesktopWorldModelService } from "../desktopWorldModelService";
import type { DesktopWorldState } from "../worldState";
import { type FieldKind, buildWorldField } from "./worldField";
import { KIND_COLOURS, KIND_LABELS } from "./worldFieldColours";
import { SelectedVector } from "./SelectedVector";
import { WorldMap } from "./WorldMap";
import { webGl2Available } from "./webGl";

const WorldMatrixCanvas = lazy(() => import("./WorldMatrixCanvas"));

export const SIDE_LIST_PER_KIND = 12;
const TIMELINE_SHOWN = 8;
const KINDS: readonly FieldKind[] = ["location", "program", "site"];

export type WorldFieldView = "spatial" | "map";
type Filter = "all" | FieldKind;

export interface WorldModelViewProps {
  world: Pick<DesktopWorldModelService, "ensureLoaded" | "getState">;
  now: () => number;
  /** Where the field starts: the 3D field where the page can draw it, else the map. */
  initialView?: WorldFieldView;
}

type Load = { kind: "loading" } | { kind: "failed" } | { kind: "ready"; state: DesktopWorldState };

function Footer({ state }: { state: DesktopWorldState }) {
  return (
    <footer className="flex gap-3 border-t border-zinc-800 pt-1 text-[10px] text-zinc-500">
      <span>Schema v{state.schemaVersion}</span>
      <span>{state.worldId}</span>
      <span>Updated {new Date(state.updatedAt).toLocaleString()}</span>
    </footer>
  );
}

export function WorldModelView({ world, now, initialView }: WorldModelViewProps) {
  useGuidanceContext("world-model-open");
  const [load, setLoad] = useState<Load>({ kind: "loading" });
  const [view, setView] = useState<WorldFieldView>(() => initialView ?? (webGl2Available() ? "spatial" : "map"));
  // The camera's tip speaks of the 3D field only.
  useGuidanceContext("world-model-3d", view === "spatial");
  const [filter, setFilter] = useState<Filter>("all");
  const [selected, setSelected] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    // The load answers the state as it was read; what tracking added since is in the current one.
    world.ensureLoaded().then(
      () => live && setLoad({ kind: "ready", state: world.getState() }),
      () => live && setLoad({ kind: "failed" }),
    );
    return () => {
      live = false;
    };
  }, [world]);

  const state = load.kind === "ready" ? load.state : null;
  const field = useMemo(() => (state ? buildWorldField(state, now()) : { nodes: [], edges: [] }), [state, now]);
  const shownNodes = filter === "all" ? field.nodes : field.nodes.filter((node) => node.kind === filter);
  const shownIds = new Set(shownNodes.map((node) => node.id));
  const shownEdges = field.edges.filter((edge) => shownIds.has(edge.from) && shownIds.has(edge.to));
  const count = (kind: FieldKind) => field.nodes.filter((node) => node.kind === kind).length;

  const body = () => {
    if (load.kind === "loading") return <p className="text-zinc-500">Loading world state...</p>;
    if (load.kind === "failed" || !state) return <p className="text-red-400">Could not load world state.</p>;
    if (field.nodes.length === 0)
      return (
        <div className="py-6 text-center">
          <p className="text-zinc-300">No world model nodes yet</p>
          <p className="text-zinc-500">Track a window in Desktop Control; each one becomes a location here.</p>
        </div>
      );
    return (
      <>
        <div className="flex flex-wrap items-center gap-2">
          {KINDS.map((kind) => (
            <span key={kind} className="rounded bg-zinc-800 px-2 py-0.5" data-count={kind}>
              {KIND_LABELS[kind]}: {count(kind)}
            </span>
          ))}
          <select
            aria-label="Kind"
            className="rounded border border-zinc-700 bg-zinc-900 px-1"
            value={filter}
            onChange={(event) => setFilter(event.target.value as Filter)}
          >
            <option value="all">all</option>
            {KINDS.map((kind) => (
              <option key={kind} value={kind}>
                {kind}
              </option>
            ))}
          </select>
          <div className="ml-auto flex gap-1" role="group" aria-label="Field view">
            {(["spatial", "map"] as const).map((option) => (
              <button
                key={option}
                type="button"
                aria-pressed={view === option}
                className={`rounded px-2 py-0.5 ${view === option ? "bg-zinc-700" : "hover:bg-zinc-800"}`}
                onClick={() => setView(option)}
              >
                {option === "spatial" ? "3D field" : "map"}
              </button>
            ))}
          </div>
        </div>
        <div className="grid grid-cols-[180px_1fr] gap-2">
          <nav className="flex max-h-[420px] flex-col gap-2 overflow-y-auto" aria-label="World nodes">
            {KINDS.filter((kind) => filter === "all" || filter === kind).map((kind) => (
              <div key={kind}>
                <h4 className="text-zinc-400">{KIND_LABELS[kind]}</h4>
                <ul>
                  {field.nodes
                    .filter((node) => node.kind === kind)
                    .slice(0, SIDE_LIST_PER_KIND)
                    .map((node) => (
                      <li key={node.id}>
                        <button
                          type="button"
                          className={`w-full truncate rounded px-1 text-left ${selected === node.id ? "bg-zinc-700" : "hover:bg-zinc-800"}`}
                          style={{ color: KIND_COLOURS[kind] }}
                          onClick={() => setSelected(node.id)}
                        >
                          {node.label}
                        </button>
                      </li>
                    ))}
                </ul>
              </div>
            ))}
          </nav>
          <div className="h-[420px] rounded border border-zinc-800 bg-black">
            {view === "spatial" ? (
              <Suspense fallback={<p className="p-2 text-zinc-500">Loading the 3D field...</p>}>
                <WorldMatrixCanvas nodes={shownNodes} edges={shownEdges} selected={selected} onSelect={setSelected} />
              </Suspense>
            ) : (
              <WorldMap nodes={shownNodes} edges={shownEdges} selected={selected} onSelect={setSelected} />
            )}
          </div>
        </div>
        <div className="flex items-center gap-2 text-[10px] text-zinc-400" aria-label="Depth legend">
          <span>recent/high</span>
          <span className="h-1.5 w-32 rounded bg-gradient-to-r from-teal-300 to-zinc-700" />
          <span>older/low</span>
        </div>
        <div className="grid grid-cols-2 gap-2">
          <section className="rounded border border-zinc-800 p-2" aria-label="Timeline">
            <h3 className="mb-1 font-semibold text-zinc-300">Timeline</h3>
            <ul>
              {state.timeline
                .slice(-TIMELINE_SHOWN)
                .reverse()
                .map((entry, index) => (
                  <li key={`${entry.ts}-${index}`} className="truncate text-zinc-400">
                    {new Date(entry.ts).toLocaleTimeString()} · {entry.type} · {entry.outcome}
                  </li>
                ))}
            </ul>
          </section>
          <SelectedVector node={field.nodes.find((node) => node.id === selected)} state={state} />
        </div>
        <Footer state={state} />
      </>
    );
  };

  return (
    <div className="flex flex-col gap-2 text-xs" data-onboarding="world-model-modal">
      {body()}
    </div>
  );
}
