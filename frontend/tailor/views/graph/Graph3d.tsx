// The graph in the 3D field: the world model's canvas, loaded as its own chunk on first use and
// given the graph's look. A canvas that fails to start hands over to the flat view.

import { Component, type ReactNode, Suspense, lazy, useMemo } from "react";
import { type GraphLabelMode, graphLabels } from "./graphLabels";
import { graphCanvasLook } from "./graphLayout";
import type { GraphEdge, GraphNode } from "./graphModel";

const WorldMatrixCanvas = lazy(() => import("../../../worldModel/views/WorldMatrixCanvas"));

class CanvasBoundary extends Component<{ onFailed(): void; children: ReactNode }, { failed: boolean }> {
  state = { failed: false };
  static getDerivedStateFromError() {
    return { failed: true };
  }
  componentDidCatch() {
    this.props.onFailed();
  }
  render() {
    return this.state.failed ? null : this.props.children;
  }
}

export interface Graph3dProps {
  nodes: readonly GraphNode[];
  edges: readonly GraphEdge[];
  selected: string | null;
  onSelect(id: string | null): void;
  mode: GraphLabelMode;
  onFailed(): void;
}

export function Graph3d({ nodes, edges, selected, onSelect, mode, onFailed }: Graph3dProps) {
  const look = useMemo(() => graphCanvasLook(graphLabels(mode)), [mode]);
  return (
    <CanvasBoundary onFailed={onFailed}>
      <Suspense fallback={<p className="p-2 text-xs text-zinc-500">Loading the 3D graph...</p>}>
        <WorldMatrixCanvas nodes={nodes} edges={edges} selected={selected} onSelect={onSelect} look={look} />
      </Suspense>
    </CanvasBoundary>
  );
}
