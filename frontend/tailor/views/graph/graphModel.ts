// The organisation model as a graph: which processes and entities become nodes (a few of each
// kind, the strongest first), how high each one stands (confidence and how recently it was seen),
// the edges from processes to what they use, who owns them and what they produce, and the kind
// filter. Pure: the views draw what this returns.

import { normaliseName } from "../../synthesis/names";
import type {
  Confidence,
  EntityKind,
  Evidence,
  OrgEntity,
  OrgModelState,
  OrgProcess,
} from "../../orgModel/orgModelTypes";
import type { WorldEntity } from "../../../worldModel/worldState";
import { depthForImportance } from "../../../worldModel/views/worldField";

export const GRAPH_KINDS = [
  "process",
  "system",
  "role",
  "team",
  "deliverable",
  "term",
  "goal",
  "metric",
  "policy",
] as const satisfies readonly EntityKind[];
export type GraphKind = (typeof GRAPH_KINDS)[number];

/** The node groups, each with its cap: kinds of one group share it. */
export const GRAPH_GROUPS: readonly { kinds: readonly GraphKind[]; cap: number }[] = [
  { kinds: ["process"], cap: 24 },
  { kinds: ["system"], cap: 24 },
  { kinds: ["role", "team"], cap: 24 },
  { kinds: ["deliverable", "term"], cap: 24 },
  { kinds: ["goal", "metric", "policy"], cap: 12 },
];

export const RECENCY_WINDOW_MS = 30 * 24 * 60 * 60 * 1000;
const CONFIDENCE_HEIGHT: Record<Confidence, number> = { high: 1, medium: 0.6, low: 0.25 };
/** How much of a node's height its confidence gives; the rest is recency. */
const CONFIDENCE_SHARE = 0.6;
const LABEL_LENGTH = 38;

export type GraphRelation = "system" | "step_system" | "owner" | "output";

export interface GraphEdge {
  from: string;
  to: string;
  relation: GraphRelation;
}

export interface GraphNode {
  id: string;
  kind: GraphKind;
  label: string;
  /** 0 (low confidence, not seen for 30 days) to 1 (high confidence, seen now). */
  height: number;
  /** The height on the world field's depth scale, so the 3D field ranks it like its own nodes. */
  depth: number;
  confidence: Confidence;
  seenAt: number;
  /** The node's place among the nodes of its group, and how many share the group. */
  order: number;
  cohort: number;
  evidence: readonly Evidence[];
  /** Systems only: the first desktop program and web site they were linked to. */
  program?: string;
  site?: string;
  process?: OrgProcess;
  entity?: OrgEntity;
}

export interface OrgGraph {
  nodes: GraphNode[];
  edges: GraphEdge[];
}

/** Height from confidence and recency: recency falls from 1 (now) to 0 at 30 days and after. */
export function nodeHeight(confidence: Confidence, seenAt: number, now: number): number {
  const age = Math.max(0, now - seenAt);
  const recency = Math.max(0, 1 - age / RECENCY_WINDOW_MS);
  return CONFIDENCE_SHARE * CONFIDENCE_HEIGHT[confidence] + (1 - CONFIDENCE_SHARE) * recency;
}

const CONFIDENCE_RANK: Record<Confidence, number> = { high: 2, medium: 1, low: 0 };

const byProcessStrength = (a: OrgProcess, b: OrgProcess) =>
  b.automatability - a.automatability ||
  CONFIDENCE_RANK[b.confidence] - CONFIDENCE_RANK[a.confidence] ||
  a.name.localeCompare(b.name);

const byEntityStrength = (a: OrgEntity, b: OrgEntity) =>
  b.mentions - a.mentions || b.lastSeenAt - a.lastSeenAt || a.name.localeCompare(b.name);

const isGraphKind = (kind: EntityKind): kind is GraphKind => (GRAPH_KINDS as readonly string[]).includes(kind);

type WorldNames = Pick<WorldEntity, "id" | "type" | "name">[];

function systemLinks(entity: OrgEntity, world: WorldNames): Pick<GraphNode, "program" | "site"> {
  const programId = entity.dwmLinks?.programIds[0];
  const site = entity.dwmLinks?.siteOrigins[0];
  const program = programId && (world.find((item) => item.id === programId)?.name ?? programId);
  return { ...(program ? { program: String(program) } : {}), ...(site ? { site } : {}) };
}

function placeGroup<T>(items: T[], cap: number, node: (item: T, order: number, cohort: number) => GraphNode) {
  const kept = items.slice(0, cap);
  return kept.map((item, order) => node(item, order, kept.length));
}

function processNodes(processes: readonly OrgProcess[], cap: number, now: number): GraphNode[] {
  return placeGroup([...processes].sort(byProcessStrength), cap, (process, order, cohort) => {
    const height = nodeHeight(process.confidence, process.updatedAt, now);
    return {
      id: process.id,
      kind: "process",
      label: process.name.slice(0, LABEL_LENGTH),
      height,
      depth: depthForImportance(height),
      confidence: process.confidence,
      seenAt: process.updatedAt,
      order,
      cohort,
      evidence: process.evidence,
      process,
    };
  });
}

function entityNodes(entities: OrgEntity[], cap: number, world: WorldNames, now: number): GraphNode[] {
  return placeGroup(entities.sort(byEntityStrength), cap, (entity, order, cohort) => {
    const height = nodeHeight(entity.confidence, entity.lastSeenAt, now);
    return {
      id: entity.id,
      kind: entity.kind as GraphKind,
      label: entity.name.slice(0, LABEL_LENGTH),
      height,
      depth: depthForImportance(height),
      confidence: entity.confidence,
      seenAt: entity.lastSeenAt,
      order,
      cohort,
      evidence: entity.evidence,
      ...(entity.kind === "system" ? systemLinks(entity, world) : {}),
      entity,
    };
  });
}

/** A process's references to entities, by id or by one of their names (owners and outputs are often written out). */
function resolver(entities: readonly GraphNode[]) {
  const byId = new Map(entities.map((node) => [node.id, node]));
  const byName = new Map<string, GraphNode>();
  for (const node of entities) {
    for (const name of [node.entity!.name, ...node.entity!.aliases]) {
      const key = `${node.kind}:${normaliseName(name)}`;
      if (!byName.has(key)) byName.set(key, node);
    }
  }
  return (reference: string, kinds: readonly GraphKind[]) => {
    const direct = byId.get(reference);
    if (direct) return kinds.includes(direct.kind) ? direct : undefined;
    const name = normaliseName(reference);
    if (!name) return undefined;
    for (const kind of kinds) {
      const found = byName.get(`${kind}:${name}`);
      if (found) return found;
    }
    return undefined;
  };
}

function processEdges(processes: readonly GraphNode[], entities: readonly GraphNode[]): GraphEdge[] {
  const find = resolver(entities);
  const edges: GraphEdge[] = [];
  const seen = new Set<string>();
  const add = (from: string, to: GraphNode | undefined, relation: GraphRelation) => {
    if (!to || seen.has(`${from}>${to.id}`)) return;
    seen.add(`${from}>${to.id}`);
    edges.push({ from, to: to.id, relation });
  };
  for (const { id, process } of processes) {
    for (const system of process!.systems) add(id, find(system, ["system"]), "system");
    for (const step of process!.steps) {
      const reference = step.systemEntityId ?? step.systemName;
      if (reference) add(id, find(reference, ["system"]), "step_system");
    }
    for (const owner of process!.owners) add(id, find(owner, ["role", "team"]), "owner");
    for (const output of process!.outputs) add(id, find(output, ["deliverable"]), "output");
  }
  return edges;
}

/** The graph of an organisation model; `world` names the programs systems are linked to. */
export function buildOrgGraph(
  state: Pick<OrgModelState, "entities" | "processes">,
  world: { entities: WorldNames } | undefined,
  now: number,
): OrgGraph {
  const worldEntities = world?.entities ?? [];
  const processes: GraphNode[] = [];
  const entities: GraphNode[] = [];
  for (const { kinds, cap } of GRAPH_GROUPS) {
    if (kinds.includes("process")) {
      processes.push(...processNodes(state.processes, cap, now));
      continue;
    }
    const own = state.entities.filter((entity) => isGraphKind(entity.kind) && kinds.includes(entity.kind));
    entities.push(...entityNodes(own, cap, worldEntities, now));
  }
  return { nodes: [...processes, ...entities], edges: processEdges(processes, entities) };
}

/** The nodes of the shown kinds and the edges between two shown nodes. */
export function filterGraph(graph: OrgGraph, shown: ReadonlySet<GraphKind>): OrgGraph {
  const nodes = graph.nodes.filter((node) => shown.has(node.kind));
  const ids = new Set(nodes.map((node) => node.id));
  return { nodes, edges: graph.edges.filter((edge) => ids.has(edge.from) && ids.has(edge.to)) };
}
