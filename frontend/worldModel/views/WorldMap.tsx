// The flat map of the field: the rings and the nodes seen from above, the labels laid out as in
// the 3D field so they never overlap.

import { useMemo } from "react";
import { type FieldEdge, type FieldNode, RING_RADIUS_LIST, layoutLabels, mapNodePosition } from "./worldField";
import { KIND_COLOURS } from "./worldFieldColours";

const WIDTH = 640;
const HEIGHT = 400;
const SCALE = 20;

const toScreen = (node: FieldNode) => {
  const { x, y } = mapNodePosition(node);
  return { x: WIDTH / 2 + x * SCALE, y: HEIGHT / 2 + y * SCALE };
};

export interface WorldMapProps {
  nodes: readonly FieldNode[];
  edges: readonly FieldEdge[];
  selected: string | null;
  onSelect(id: string): void;
}

export function WorldMap({ nodes, edges, selected, onSelect }: WorldMapProps) {
  const points = useMemo(() => new Map(nodes.map((node) => [node.id, toScreen(node)])), [nodes]);
  const labels = useMemo(() => {
    const byId = new Map(nodes.map((node) => [node.id, node]));
    const boxes = layoutLabels({
      candidates: nodes.map((node) => ({
        id: node.id,
        text: node.label,
        ...points.get(node.id)!,
        depth: node.depth,
        distance: 4,
        pinned: node.id === selected,
      })),
      shown: new Set(),
      seconds: 0,
    });
    return boxes.map((box) => ({ box, node: byId.get(box.id)! }));
  }, [nodes, points, selected]);
  return (
    <svg viewBox={`0 0 ${WIDTH} ${HEIGHT}`} className="h-full w-full" role="img" aria-label="World map">
      {RING_RADIUS_LIST.map((radius) => (
        <circle
          key={radius}
          cx={WIDTH / 2}
          cy={HEIGHT / 2}
          r={radius * SCALE}
          fill="none"
          stroke="#27272a"
          strokeDasharray="4 4"
        />
      ))}
      {edges.map((edge) => {
        const from = points.get(edge.from);
        const to = points.get(edge.to);
        if (!from || !to) return null;
        return (
          <line key={`${edge.from}>${edge.to}`} x1={from.x} y1={from.y} x2={to.x} y2={to.y} stroke="#3f3f46">
            <title>{edge.label}</title>
          </line>
        );
      })}
      {nodes.map((node) => {
        const point = points.get(node.id)!;
        return (
          <circle
            key={node.id}
            data-node-id={node.id}
            cx={point.x}
            cy={point.y}
            r={node.id === selected ? 7 : 5}
            fill={KIND_COLOURS[node.kind]}
            stroke={node.id === selected ? "#fafafa" : "none"}
            className="cursor-pointer"
            onClick={() => onSelect(node.id)}
          >
            <title>{node.label}</title>
          </circle>
        );
      })}
      {labels.map(({ box, node }) => (
        <text
          key={box.id}
          x={box.x + box.width / 2}
          y={box.y + box.height - 8}
          textAnchor="middle"
          fontSize="11"
          fill="#e4e4e7"
          pointerEvents="none"
        >
          {node.label}
        </text>
      ))}
    </svg>
  );
}
