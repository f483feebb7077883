// The flat graph, always available: one column per node group, processes joined to what they
// use, who owns them and what they produce. Labels follow the label mode, as in the 3D field.

import { useMemo, useState } from "react";
import { type GraphLabelMode, graphLabels, turnSeconds } from "./graphLabels";
import { FLAT, FLAT_COLUMN_TITLES, KIND_COLOURS, flatColumnWidth, flatNodePosition } from "./graphLayout";
import type { GraphEdge, GraphNode } from "./graphModel";

/** Label characters that fit a column beside the dot, at a wide glyph's 6.8 units. */
const LABEL_CHARS = Math.floor((flatColumnWidth - FLAT.dot - 12) / 6.8);
const cut = (text: string) => (text.length > LABEL_CHARS ? `${text.slice(0, LABEL_CHARS - 1)}…` : text);

export interface GraphFlatProps {
  nodes: readonly GraphNode[];
  edges: readonly GraphEdge[];
  selected: string | null;
  onSelect(id: string): void;
  mode: GraphLabelMode;
  /** The label turns taken so far. */
  turn: number;
}

export function GraphFlat({ nodes, edges, selected, onSelect, mode, turn }: GraphFlatProps) {
  const [hovered, setHovered] = useState<string | null>(null);
  const points = useMemo(() => new Map(nodes.map((node) => [node.id, flatNodePosition(node)])), [nodes]);
  const labelled = useMemo(() => {
    const candidates = nodes.map((node) => ({
      id: node.id,
      text: node.label,
      ...points.get(node.id)!,
      depth: node.depth,
      distance: 4,
      pinned: node.id === selected || node.id === hovered,
    }));
    return new Set(
      graphLabels(mode)({ candidates, shown: new Set(), seconds: turnSeconds(turn) }).map((box) => box.id),
    );
  }, [nodes, points, selected, hovered, mode, turn]);
  return (
    <svg
      viewBox={`0 0 ${FLAT.width} ${FLAT.height}`}
      className="h-full w-full"
      role="img"
      aria-label="Organisation graph"
    >
      {FLAT_COLUMN_TITLES.map((title, column) => (
        <text key={title} x={column * flatColumnWidth + 4} y={12} fontSize="10" fill="#71717a">
          {title}
        </text>
      ))}
      {edges.map((edge) => {
        const from = points.get(edge.from);
        const to = points.get(edge.to);
        if (!from || !to) return null;
        return (
          <line
            key={`${edge.from}>${edge.to}`}
            data-edge={`${edge.from}>${edge.to}`}
            x1={from.x}
            y1={from.y}
            x2={to.x}
            y2={to.y}
            stroke={edge.from === selected || edge.to === selected ? "#a1a1aa" : "#3f3f46"}
          >
            <title>{edge.relation.replace("_", " ")}</title>
          </line>
        );
      })}
      {nodes.map((node) => {
        const point = points.get(node.id)!;
        return (
          <g
            key={node.id}
            data-node-id={node.id}
            className="cursor-pointer"
            onClick={() => onSelect(node.id)}
            onMouseEnter={() => setHovered(node.id)}
            onMouseLeave={() => setHovered((current) => (current === node.id ? null : current))}
          >
            <circle
              cx={point.x}
              cy={point.y}
              r={3 + 3 * node.height}
              fill={KIND_COLOURS[node.kind]}
              stroke={node.id === selected ? "#fafafa" : "none"}
            >
              <title>{node.label}</title>
            </circle>
            {labelled.has(node.id) && (
              // A dark halo keeps the label legible where edges cross it.
              <text
                data-label-for={node.id}
                x={point.x + 9}
                y={point.y + 4}
                fontSize="11"
                fill="#e4e4e7"
                stroke="#000"
                strokeWidth={3}
                paintOrder="stroke"
              >
                {cut(node.label)}
              </text>
            )}
          </g>
        );
      })}
    </svg>
  );
}
