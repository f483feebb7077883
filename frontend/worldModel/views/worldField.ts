// The world model's field as pure arithmetic: which ring each location takes and how deep it sits,
// the programs and sites beside them, their labels, where each node stands in the 3D field and on
// the flat map, and which labels fit on screen at once.

import { confidenceOf } from "../worldLearning";
import type { DesktopWorldState, WorldEntity, WorldLocation } from "../worldState";

export type FieldKind = "location" | "program" | "site";

export interface FieldNode {
  id: string;
  kind: FieldKind;
  label: string;
  subtitle: string;
  depth: number;
  /** The node's place in its own order: the ring's for a location, the kind's for the others. */
  order: number;
  /** How many nodes share that order: the ring's locations, or the kind's nodes. */
  cohort: number;
  /** Locations only: 0 inner, 1 middle, 2 outer. */
  ring: number;
}

export interface FieldEdge {
  from: string;
  to: string;
  label: "observed at" | "resolved from";
}

export interface WorldField {
  nodes: FieldNode[];
  edges: FieldEdge[];
}

/** The shares of the inner, middle and outer ring. */
const RING_SHARES = [5, 9, 13] as const;
const ONE_RING_MAX = 6;
const TWO_RINGS_MAX = 14;
const RING_DEPTHS = [22, 6, -10] as const;
const CONFIDENCE_DEPTH: Record<"high" | "medium" | "low", number> = { high: 8, medium: 0, low: -6 };
const RANK_DEPTH_STEP = 0.4;
const RANK_DEPTH_LIMIT = 12;
const PROGRAM_DEPTH = 32;
const SITE_DEPTH = 14;
const KIND_DEPTH_STEP = 4;
const LABEL_LENGTH = 38;

/** How many locations each ring takes, inner first. */
export function ringSizes(count: number): number[] {
  const rings = count <= ONE_RING_MAX ? 1 : count <= TWO_RINGS_MAX ? 2 : 3;
  if (rings === 1) return [count];
  const shares = RING_SHARES.slice(0, rings);
  const total = shares.reduce((sum, share) => sum + share, 0);
  const sizes = shares.slice(0, -1).map((share) => Math.round((count * share) / total));
  return [...sizes, count - sizes.reduce((sum, size) => sum + size, 0)];
}

/** The part of a location's name after the first colon, cut; the part before it is the process. */
export function locationLabel(displayName: string): { label: string; subtitle: string } {
  const colon = displayName.indexOf(":");
  const label = (colon < 0 ? displayName : displayName.slice(colon + 1)).trim();
  return { label: label.slice(0, LABEL_LENGTH), subtitle: colon < 0 ? "" : displayName.slice(0, colon).trim() };
}

export function locationDepth(ring: number, confidence: "high" | "medium" | "low", rank: number): number {
  return RING_DEPTHS[ring] + CONFIDENCE_DEPTH[confidence] - RANK_DEPTH_STEP * Math.min(rank, RANK_DEPTH_LIMIT);
}

export const programDepth = (rank: number) => PROGRAM_DEPTH - KIND_DEPTH_STEP * (rank % 3);
export const siteDepth = (rank: number) => SITE_DEPTH - KIND_DEPTH_STEP * (rank % 3);

function locationNodes(locations: readonly WorldLocation[], now: number): FieldNode[] {
  const sorted = [...locations].sort((a, b) => b.lastSeenAt - a.lastSeenAt);
  const sizes = ringSizes(sorted.length);
  const nodes: FieldNode[] = [];
  let rank = 0;
  sizes.forEach((size, ring) => {
    for (let order = 0; order < size; order++, rank++) {
      const location = sorted[rank];
      nodes.push({
        id: location.id,
        kind: "location",
        ...locationLabel(location.displayName),
        depth: locationDepth(ring, confidenceOf(location, now), rank),
        order,
        cohort: size,
        ring,
      });
    }
  });
  return nodes;
}

function entityNodes(entities: readonly WorldEntity[], kind: "program" | "site"): FieldNode[] {
  const own = entities.filter((entity) => entity.type === kind);
  return own.map((entity, rank) => ({
    id: entity.id,
    kind,
    label: String((kind === "program" ? entity.name : entity.origin) ?? entity.id).slice(0, LABEL_LENGTH),
    subtitle: `${entity.locations.length} location(s)`,
    depth: kind === "program" ? programDepth(rank) : siteDepth(rank),
    order: rank,
    cohort: own.length,
    ring: 0,
  }));
}

/** The field of a world state: locations, programs and sites, with an edge per link to a location. */
export function buildWorldField(state: Pick<DesktopWorldState, "locations" | "entities">, now: number): WorldField {
  const locations = locationNodes(state.locations, now);
  const known = new Set(locations.map((node) => node.id));
  const edges: FieldEdge[] = [];
  for (const entity of state.entities) {
    if (entity.type !== "program" && entity.type !== "site") continue;
    const label = entity.type === "program" ? "observed at" : "resolved from";
    for (const to of entity.locations) if (known.has(to)) edges.push({ from: entity.id, to, label });
  }
  return {
    nodes: [...locations, ...entityNodes(state.entities, "program"), ...entityNodes(state.entities, "site")],
    edges,
  };
}

// ---- positions

export type Vector3 = [number, number, number];

const RING_RADII = [2.2, 4, 5.8] as const;
const RING_HEIGHTS = [0.4, 0, -0.4] as const;
const RING_TWIST = 0.42;
const DEPTH_LIFT = 0.25;
const DEPTH_RANGE = { min: -22, max: 32 };
const COLUMN_X = 8;
const COLUMN_STEP = 0.9;

/** A node's depth as 0 (older, low) to 1 (recent, high). */
export function depthImportance(depth: number): number {
  const share = (depth - DEPTH_RANGE.min) / (DEPTH_RANGE.max - DEPTH_RANGE.min);
  return Math.min(1, Math.max(0, share));
}

/** The depth whose importance is `share` (0 to 1): how other fields rank their nodes like this one. */
export const depthForImportance = (share: number) =>
  DEPTH_RANGE.min + Math.min(1, Math.max(0, share)) * (DEPTH_RANGE.max - DEPTH_RANGE.min);

/** Where a node stands in the 3D field: locations on their rings, programs at the left, sites at the right. */
export function canvasNodePosition(node: FieldNode): Vector3 {
  if (node.kind !== "location") {
    const x = node.kind === "program" ? -COLUMN_X : COLUMN_X;
    return [x, ((node.cohort - 1) / 2 - node.order) * COLUMN_STEP, 0];
  }
  const angle = (node.order / Math.max(1, node.cohort)) * 2 * Math.PI + RING_TWIST * node.ring;
  const radius = RING_RADII[node.ring];
  const lift = (depthImportance(node.depth) * 2 - 1) * DEPTH_LIFT;
  return [radius * Math.cos(angle), RING_HEIGHTS[node.ring] + lift, radius * Math.sin(angle)];
}

/** The flat map: the field seen from above, in a box from −10 to 10 on both axes. */
export function mapNodePosition(node: FieldNode): { x: number; y: number } {
  const [x, y, z] = canvasNodePosition(node);
  return node.kind === "location" ? { x, y: z } : { x, y: -y };
}

export const RING_RADIUS_LIST: readonly number[] = RING_RADII;
export const RING_HEIGHT_LIST: readonly number[] = RING_HEIGHTS;

// ---- labels

export const LABEL_ROTATE_SECONDS_DEFAULT = 4;
export const LABEL_LAYOUT_INTERVAL_S = 0.12;
export const LABEL_LIMIT = 16;
export const LABEL_GROUPS = 4;
const LABEL_HEIGHT = 26;
const LABEL_MARGIN = 6;
const LABEL_WIDTH = { min: 80, max: 180, base: 16, perChar: 5.6 };
const SHOWN_BONUS = 0.18;
const GROUP_BONUS = 0.5;
/** The camera's zoom range: the closest node counts fully, the farthest not at all. */
const CLOSENESS_RANGE = { near: 4, far: 22 };

/** The 32-bit FNV-1a hash of a text's UTF-16 units. */
export function fnv1a(text: string): number {
  let hash = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 0x01000193) >>> 0;
  }
  return hash >>> 0;
}

export const labelGroupOf = (id: string) => fnv1a(id) % LABEL_GROUPS;

/** The group whose labels get the bonus at this time. */
export const activeLabelGroup = (seconds: number, rotateSeconds = LABEL_ROTATE_SECONDS_DEFAULT) =>
  Math.floor(seconds / rotateSeconds) % LABEL_GROUPS;

export const labelWidth = (text: string) =>
  Math.min(LABEL_WIDTH.max, Math.max(LABEL_WIDTH.min, LABEL_WIDTH.base + LABEL_WIDTH.perChar * text.length));

export interface LabelCandidate {
  id: string;
  text: string;
  /** The node's point on screen, in pixels. */
  x: number;
  y: number;
  depth: number;
  /** The camera's distance to the node. */
  distance: number;
  /** Selected or hovered: always shown, outside the limit. */
  pinned?: boolean;
}

export interface LabelBox {
  id: string;
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface LabelLayoutInput {
  candidates: readonly LabelCandidate[];
  /** The labels shown by the last pass. */
  shown: ReadonlySet<string>;
  seconds: number;
  rotateSeconds?: number;
  /** How many labels besides the pinned ones; `LABEL_LIMIT` when absent. */
  limit?: number;
}

export function labelScore(candidate: LabelCandidate, shown: ReadonlySet<string>, group: number): number {
  const span = CLOSENESS_RANGE.far - CLOSENESS_RANGE.near;
  const closeness = Math.min(1, Math.max(0, 1 - (candidate.distance - CLOSENESS_RANGE.near) / span));
  return (
    depthImportance(candidate.depth) +
    closeness +
    (shown.has(candidate.id) ? SHOWN_BONUS : 0) +
    (labelGroupOf(candidate.id) === group ? GROUP_BONUS : 0)
  );
}

/** A label's box, centred above its node's point. */
export const labelBox = (candidate: LabelCandidate): LabelBox => {
  const width = labelWidth(candidate.text);
  return { id: candidate.id, x: candidate.x - width / 2, y: candidate.y - LABEL_HEIGHT, width, height: LABEL_HEIGHT };
};

const overlaps = (a: LabelBox, b: LabelBox) =>
  a.x < b.x + b.width + LABEL_MARGIN &&
  b.x < a.x + a.width + LABEL_MARGIN &&
  a.y < b.y + b.height + LABEL_MARGIN &&
  b.y < a.y + a.height + LABEL_MARGIN;

/** The labels to show: every pinned one, then the best-scored that fit without overlap, at most the limit. */
export function layoutLabels({
  candidates,
  shown,
  seconds,
  rotateSeconds,
  limit = LABEL_LIMIT,
}: LabelLayoutInput): LabelBox[] {
  const group = activeLabelGroup(seconds, rotateSeconds);
  const placed = candidates.filter((c) => c.pinned).map(labelBox);
  const ranked = candidates
    .filter((c) => !c.pinned)
    .map((candidate) => ({ candidate, score: labelScore(candidate, shown, group) }))
    .sort((a, b) => b.score - a.score);
  let free = 0;
  for (const { candidate } of ranked) {
    if (free >= limit) break;
    const box = labelBox(candidate);
    if (placed.some((other) => overlaps(box, other))) continue;
    placed.push(box);
    free += 1;
  }
  return placed;
}
