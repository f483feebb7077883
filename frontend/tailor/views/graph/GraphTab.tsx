// The Tailor panel's graph tab: the organisation model in the 3D field (where the page can draw
// it) or flat, kind filters, the label mode, and the inspector of the chosen node.

import { useEffect, useMemo, useState } from "react";
import type { TimerApi } from "../../../common/clock";
import type { Evidence, OrgModelState } from "../../orgModel/orgModelTypes";
import { webGl2Available } from "../../../worldModel/views/webGl";
import { Graph3d } from "./Graph3d";
import { GraphFlat } from "./GraphFlat";
import { GraphInspector } from "./GraphInspector";
import { type GraphLabelMode, LABEL_MODE_TEXTS, startLabelTurns } from "./graphLabels";
import { KIND_COLOURS, KIND_NAMES } from "./graphLayout";
import { GRAPH_KINDS, type GraphKind, buildOrgGraph, filterGraph } from "./graphModel";

export type GraphView = "spatial" | "flat";

export const GRAPH_EMPTY = "No organisation graph yet — import documents and Tailor maps their processes here.";
export const CANVAS_FAILED = "The 3D view could not start here — showing the flat view.";
const NONE_SHOWN = "No nodes of the chosen kinds.";
const VIEW_NAMES: Record<GraphView, string> = { spatial: "3D", flat: "Flat" };

export interface GraphTabProps {
  state: Pick<OrgModelState, "entities" | "processes" | "documents" | "updatedAt">;
  /** The desktop world, naming the programs systems are linked to. */
  world?: Parameters<typeof buildOrgGraph>[1];
  now: () => number;
  timers: TimerApi;
  onEvidence(evidence: Evidence): void;
  /** Where the graph starts: the 3D field where the page can draw it, else flat. */
  initialView?: GraphView;
}

/** The flat view's label turns; the 3D field turns its labels on its own clock. */
function useLabelTurns(timers: TimerApi, running: boolean) {
  const [turn, setTurn] = useState(0);
  useEffect(() => (running ? startLabelTurns(timers, setTurn) : undefined), [timers, running]);
  return turn;
}

export function GraphTab({ state, world, now, timers, onEvidence, initialView }: GraphTabProps) {
  const canDraw3d = useMemo(webGl2Available, []);
  const [view, setView] = useState<GraphView>(() => initialView ?? (canDraw3d ? "spatial" : "flat"));
  const [failed, setFailed] = useState(false);
  const [shownKinds, setShownKinds] = useState<ReadonlySet<GraphKind>>(() => new Set(GRAPH_KINDS));
  const [mode, setMode] = useState<GraphLabelMode>("turns");
  const [selected, setSelected] = useState<string | null>(null);
  const spatial = view === "spatial" && !failed;
  const turn = useLabelTurns(timers, mode === "turns" && !spatial);
  // The model changes in place: its lists and its update time tell a new reading.
  const { entities, processes, updatedAt } = state;
  const graph = useMemo(
    () => buildOrgGraph({ entities, processes }, world, now()),
    [entities, processes, updatedAt, world, now],
  );
  const shown = useMemo(() => filterGraph(graph, shownKinds), [graph, shownKinds]);
  const node = shown.nodes.find((item) => item.id === selected);
  const nameOf = (reference: string) => entities.find((item) => item.id === reference)?.name ?? reference;

  if (graph.nodes.length === 0) return <p className="p-4 text-sm text-zinc-400">{GRAPH_EMPTY}</p>;
  const toggle = (kind: GraphKind) =>
    setShownKinds((current) => {
      const next = new Set(current);
      if (!next.delete(kind)) next.add(kind);
      return next;
    });
  return (
    <div className="flex h-full flex-col gap-2 text-xs" data-testid="tailor-graph">
      <div className="flex flex-wrap items-center gap-1" role="group" aria-label="Kinds">
        {GRAPH_KINDS.map((kind) => (
          <button
            key={kind}
            type="button"
            aria-pressed={shownKinds.has(kind)}
            className={`flex items-center gap-1 rounded px-2 py-0.5 ${shownKinds.has(kind) ? "bg-zinc-800" : "text-zinc-500"}`}
            onClick={() => toggle(kind)}
          >
            <span className="h-2 w-2 rounded-full" style={{ background: KIND_COLOURS[kind] }} />
            {KIND_NAMES[kind]} {graph.nodes.filter((item) => item.kind === kind).length}
          </button>
        ))}
        <select
          aria-label="Labels"
          className="ml-auto rounded border border-zinc-700 bg-zinc-900 px-1"
          value={mode}
          onChange={(event) => setMode(event.target.value as GraphLabelMode)}
        >
          {(Object.keys(LABEL_MODE_TEXTS) as GraphLabelMode[]).map((option) => (
            <option key={option} value={option}>
              {LABEL_MODE_TEXTS[option]}
            </option>
          ))}
        </select>
        <div className="flex gap-1" role="group" aria-label="Graph view">
          {(Object.keys(VIEW_NAMES) as GraphView[]).map((option) => (
            <button
              key={option}
              type="button"
              aria-pressed={(option === "spatial") === spatial}
              disabled={option === "spatial" && (!canDraw3d || failed)}
              className="rounded px-2 py-0.5 aria-pressed:bg-zinc-700 disabled:text-zinc-600"
              onClick={() => setView(option)}
            >
              {VIEW_NAMES[option]}
            </button>
          ))}
        </div>
      </div>
      {failed && <p className="text-amber-300">{CANVAS_FAILED}</p>}
      {/* The inspector lies over the graph's right side, so opening it never rescales the graph. */}
      <div className="relative flex min-h-[360px] flex-1">
        <div className="min-w-0 flex-1 rounded border border-zinc-800 bg-black">
          {shown.nodes.length === 0 ? (
            <p className="p-2 text-zinc-500">{NONE_SHOWN}</p>
          ) : spatial ? (
            <Graph3d
              {...shown}
              selected={selected}
              onSelect={setSelected}
              mode={mode}
              onFailed={() => setFailed(true)}
            />
          ) : (
            <GraphFlat {...shown} selected={selected} onSelect={setSelected} mode={mode} turn={turn} />
          )}
        </div>
        {node && (
          <GraphInspector
            node={node}
            nameOf={nameOf}
            documents={state.documents}
            onEvidence={onEvidence}
            onClose={() => setSelected(null)}
          />
        )}
      </div>
    </div>
  );
}
