// What the 3D field draws besides its nodes and edges: where each node stands, its colour, the
// guide rings under them and which labels show. The world model's field is the default; other
// graphs (the Tailor organisation graph) hand in their own.

import {
  type FieldNode,
  type LabelBox,
  type LabelLayoutInput,
  RING_HEIGHT_LIST,
  RING_RADIUS_LIST,
  type Vector3,
  canvasNodePosition,
  layoutLabels,
} from "./worldField";
import { KIND_COLOURS } from "./worldFieldColours";

/** A node the canvas can draw: its depth ranks it for glow and labels like a world node's. */
export interface CanvasNode {
  id: string;
  label: string;
  depth: number;
}

export interface CanvasEdge {
  from: string;
  to: string;
}

export interface CanvasRing {
  radius: number;
  height: number;
}

// Methods, not function fields: a look made for a narrower node type stays assignable.
export interface CanvasLook<N extends CanvasNode = CanvasNode> {
  position(node: N): Vector3;
  colour(node: N): string;
  rings: readonly CanvasRing[];
  labels(input: LabelLayoutInput): LabelBox[];
}

export const WORLD_FIELD_LOOK: CanvasLook<FieldNode> = {
  position: canvasNodePosition,
  colour: (node) => KIND_COLOURS[node.kind],
  rings: RING_RADIUS_LIST.map((radius, ring) => ({ radius, height: RING_HEIGHT_LIST[ring] })),
  labels: layoutLabels,
};
