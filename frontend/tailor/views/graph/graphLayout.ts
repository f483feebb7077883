// Where the organisation graph's nodes stand: in the 3D field each node group on its own ring,
// raised by the node's height; on the flat view each group in its own column, processes in the
// middle of what they link to. Also the colours, names and the 3D field's look for the graph.

import type { CanvasLook } from "../../../worldModel/views/canvasLook";
import type { LabelBox, LabelLayoutInput, Vector3 } from "../../../worldModel/views/worldField";
import { GRAPH_GROUPS, type GraphKind, type GraphNode } from "./graphModel";

export const KIND_COLOURS: Record<GraphKind, string> = {
  process: "#f59e0b",
  system: "#3b82f6",
  role: "#22c55e",
  team: "#14b8a6",
  deliverable: "#e879f9",
  term: "#a1a1aa",
  goal: "#f43f5e",
  metric: "#facc15",
  policy: "#8b5cf6",
};

export const KIND_NAMES: Record<GraphKind, string> = {
  process: "Processes",
  system: "Systems",
  role: "Roles",
  team: "Teams",
  deliverable: "Deliverables",
  term: "Terms",
  goal: "Goals",
  metric: "Metrics",
  policy: "Policies",
};

export const groupIndexOf = (kind: GraphKind) => GRAPH_GROUPS.findIndex((group) => group.kinds.includes(kind));

/** One ring per node group, processes innermost. */
const RING_RADII = [1.6, 3, 4.2, 5.3, 6.3] as const;
const RING_TWIST = 0.35;
const HEIGHT_SPAN = 3;

export function graphNodePosition(node: GraphNode): Vector3 {
  const ring = groupIndexOf(node.kind);
  const angle = (node.order / Math.max(1, node.cohort)) * 2 * Math.PI + RING_TWIST * ring;
  const radius = RING_RADII[ring];
  return [radius * Math.cos(angle), (node.height - 0.5) * HEIGHT_SPAN, radius * Math.sin(angle)];
}

/** The flat view's box and its columns: owners, processes, systems, outputs and terms, then the rest. */
export const FLAT = { width: 800, height: 470, top: 24, rowStep: 18, dot: 10 } as const;
const GROUP_TITLES = ["Processes", "Systems", "Roles & teams", "Deliverables & terms", "Goals, metrics & policies"];
const FLAT_COLUMN_OF_GROUP: readonly number[] = [1, 2, 0, 3, 4];
export const flatColumnWidth = FLAT.width / GRAPH_GROUPS.length;

/** The flat columns' headings, left to right. */
export const FLAT_COLUMN_TITLES = GROUP_TITLES.map((_, column) => GROUP_TITLES[FLAT_COLUMN_OF_GROUP.indexOf(column)]);

export function flatNodePosition(node: GraphNode): { x: number; y: number } {
  const column = FLAT_COLUMN_OF_GROUP[groupIndexOf(node.kind)];
  const step = Math.min(FLAT.rowStep, (FLAT.height - FLAT.top) / Math.max(1, node.cohort));
  return { x: column * flatColumnWidth + FLAT.dot, y: FLAT.top + (node.order + 0.5) * step };
}

const RING_HEIGHT = -HEIGHT_SPAN / 2;

/** The 3D field's look for the graph; the label choice follows the label mode. */
export function graphCanvasLook(labels: (input: LabelLayoutInput) => LabelBox[]): CanvasLook<GraphNode> {
  return {
    position: graphNodePosition,
    colour: (node) => KIND_COLOURS[node.kind],
    rings: RING_RADII.map((radius) => ({ radius, height: RING_HEIGHT })),
    labels,
  };
}
