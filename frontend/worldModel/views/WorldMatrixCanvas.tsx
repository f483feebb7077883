// The 3D field, a chunk of its own loaded when a view first shows it: the rings, a star field and
// a glowing sphere per node, orbit and zoom by three's OrbitControls, turning by itself while
// nothing is selected or hovered; labels are laid out over it every 0.12 s. The look (positions,
// colours, rings, label choice) is the world field's unless the caller draws another graph.

import { Canvas, useFrame, useThree } from "@react-three/fiber";
import { useEffect, useMemo, useRef, useState } from "react";
import * as THREE from "three";
import { OrbitControls } from "three/addons/controls/OrbitControls.js";
import { type CanvasEdge, type CanvasLook, type CanvasNode, type CanvasRing, WORLD_FIELD_LOOK } from "./canvasLook";
import { useDisposable } from "./useDisposable";
import { LABEL_LAYOUT_INTERVAL_S, type LabelBox, depthImportance } from "./worldField";

const ZOOM = { min: 4, max: 22 };
const STAR_COUNT = 600;
const STAR_RADIUS = 40;

export interface WorldMatrixCanvasProps {
  nodes: readonly CanvasNode[];
  edges: readonly CanvasEdge[];
  selected: string | null;
  onSelect(id: string | null): void;
  /** How the nodes are drawn; the world field's look (for its `FieldNode`s) when absent. */
  look?: CanvasLook;
}

function Controls({ still }: { still: boolean }) {
  const { camera, gl } = useThree();
  const controls = useMemo(() => new OrbitControls(camera, gl.domElement), [camera, gl]);
  useEffect(() => {
    controls.minDistance = ZOOM.min;
    controls.maxDistance = ZOOM.max;
    controls.enableDamping = true;
    controls.autoRotateSpeed = 0.6;
    return () => controls.dispose();
  }, [controls]);
  useEffect(() => {
    controls.autoRotate = !still;
  }, [controls, still]);
  useFrame(() => controls.update());
  return null;
}

/** A fixed scatter, the same on every open: a small linear congruential sequence. */
function starPositions(): Float32Array {
  const positions = new Float32Array(STAR_COUNT * 3);
  let seed = 7;
  const next = () => ((seed = (seed * 48271) % 2147483647) / 2147483647) * 2 - 1;
  for (let i = 0; i < positions.length; i++) positions[i] = next() * STAR_RADIUS;
  return positions;
}

function Stars() {
  const geometry = useDisposable(() => {
    const made = new THREE.BufferGeometry();
    made.setAttribute("position", new THREE.BufferAttribute(starPositions(), 3));
    return made;
  }, []);
  return (
    <points geometry={geometry}>
      <pointsMaterial color="#a1a1aa" size={0.06} />
    </points>
  );
}

function Rings({ rings }: { rings: readonly CanvasRing[] }) {
  return (
    <>
      {rings.map(({ radius, height }) => (
        <mesh key={`${radius}/${height}`} position={[0, height, 0]} rotation={[Math.PI / 2, 0, 0]}>
          <torusGeometry args={[radius, 0.012, 8, 160]} />
          <meshBasicMaterial color="#3f3f46" />
        </mesh>
      ))}
    </>
  );
}

function Edges({ edges, positions }: { edges: readonly CanvasEdge[]; positions: Map<string, THREE.Vector3> }) {
  const geometry = useDisposable(() => {
    const points = edges.flatMap((edge) => {
      const from = positions.get(edge.from);
      const to = positions.get(edge.to);
      return from && to ? [from, to] : [];
    });
    return new THREE.BufferGeometry().setFromPoints(points);
  }, [edges, positions]);
  return (
    <lineSegments geometry={geometry}>
      <lineBasicMaterial color="#52525b" transparent opacity={0.5} />
    </lineSegments>
  );
}

interface LabelPassProps {
  nodes: readonly CanvasNode[];
  positions: Map<string, THREE.Vector3>;
  pinned: ReadonlySet<string>;
  layout: CanvasLook["labels"];
  onLabels(boxes: LabelBox[]): void;
}

/** Projects the nodes and lays their labels out, at most every 0.12 s. */
function LabelPass({ nodes, positions, pinned, layout, onLabels }: LabelPassProps) {
  const { camera, size, clock } = useThree();
  const last = useRef(-Infinity);
  const shown = useRef<ReadonlySet<string>>(new Set());
  useFrame(() => {
    const seconds = clock.getElapsedTime();
    if (seconds - last.current < LABEL_LAYOUT_INTERVAL_S) return;
    last.current = seconds;
    const projected = new THREE.Vector3();
    const candidates = nodes.map((node) => {
      const at = positions.get(node.id)!;
      projected.copy(at).project(camera);
      return {
        id: node.id,
        text: node.label,
        x: ((projected.x + 1) / 2) * size.width,
        y: ((1 - projected.y) / 2) * size.height,
        depth: node.depth,
        distance: camera.position.distanceTo(at),
        pinned: pinned.has(node.id),
      };
    });
    const boxes = layout({ candidates, shown: shown.current, seconds });
    shown.current = new Set(boxes.map((box) => box.id));
    onLabels(boxes);
  });
  return null;
}

export default function WorldMatrixCanvas({
  nodes,
  edges,
  selected,
  onSelect,
  look = WORLD_FIELD_LOOK,
}: WorldMatrixCanvasProps) {
  const [hovered, setHovered] = useState<string | null>(null);
  const [labels, setLabels] = useState<LabelBox[]>([]);
  const positions = useMemo(
    () => new Map(nodes.map((node) => [node.id, new THREE.Vector3(...look.position(node))])),
    [nodes, look],
  );
  const byId = useMemo(() => new Map(nodes.map((node) => [node.id, node])), [nodes]);
  const pinned = useMemo(() => new Set([selected, hovered].filter((id): id is string => !!id)), [selected, hovered]);
  return (
    <div className="relative h-full w-full" data-world-canvas="">
      <Canvas camera={{ position: [0, 6, 12], fov: 50 }} onPointerMissed={() => onSelect(null)}>
        <ambientLight intensity={0.5} />
        <pointLight position={[0, 10, 0]} intensity={40} />
        <Stars />
        <Rings rings={look.rings} />
        <Edges edges={edges} positions={positions} />
        {nodes.map((node) => (
          <mesh
            key={node.id}
            position={positions.get(node.id)!}
            onClick={(event) => {
              event.stopPropagation();
              onSelect(node.id);
            }}
            onPointerOver={() => setHovered(node.id)}
            onPointerOut={() => setHovered((current) => (current === node.id ? null : current))}
          >
            <sphereGeometry args={[node.id === selected ? 0.22 : 0.14, 20, 20]} />
            <meshStandardMaterial
              color={look.colour(node)}
              emissive={look.colour(node)}
              emissiveIntensity={0.6 + depthImportance(node.depth)}
            />
          </mesh>
        ))}
        <Controls still={pinned.size > 0} />
        <LabelPass nodes={nodes} positions={positions} pinned={pinned} layout={look.labels} onLabels={setLabels} />
      </Canvas>
      <div className="pointer-events-none absolute inset-0 overflow-hidden">
        {labels.map((box) => (
          <div
            key={box.id}
            className="absolute truncate rounded bg-zinc-900/80 px-1 text-[11px] leading-[26px] text-zinc-100"
            style={{ left: box.x, top: box.y, width: box.width, height: box.height }}
          >
            {byId.get(box.id)?.label}
          </div>
        ))}
      </div>
    </div>
  );
}
