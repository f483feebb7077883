import { afterEach, describe, expect, it, vi } from "vitest";
import { browserTimers } from "../../../common/clock";
import { orgProcess, systemEntity } from "../../candidates/candidate.testkit";
import { slugId } from "../../orgModel/contentHash";
import type { EntityKind, OrgEntity, OrgProcess } from "../../orgModel/orgModelTypes";
import { type LabelCandidate, activeLabelGroup, labelGroupOf } from "../../../worldModel/views/worldField";
import { TURN_LABEL_LIMIT, graphLabels, startLabelTurns, turnSeconds } from "./graphLabels";
import { flatNodePosition, graphNodePosition } from "./graphLayout";
import { type GraphKind, GRAPH_KINDS, RECENCY_WINDOW_MS, buildOrgGraph, filterGraph, nodeHeight } from "./graphModel";

const NOW = 1_900_000_000_000;
const DAY = 24 * 60 * 60 * 1000;

const entity = (kind: EntityKind, name: string, patch: Partial<OrgEntity> = {}): OrgEntity =>
  systemEntity(name, { id: slugId(`ent_${kind}`, name), kind, lastSeenAt: NOW, ...patch });

const many = (kind: EntityKind, count: number) =>
  Array.from({ length: count }, (_, i) => entity(kind, `${kind} ${String(i).padStart(2, "0")}`, { mentions: i }));

const graphOf = (entities: OrgEntity[], processes: OrgProcess[] = [], world?: Parameters<typeof buildOrgGraph>[1]) =>
  buildOrgGraph({ entities, processes }, world, NOW);

const kindsOf = (kinds: readonly GraphKind[]) => (node: { kind: GraphKind }) => kinds.includes(node.kind);

describe("which nodes the graph takes", () => {
  it.each([
    ["systems", ["system"], 30, 24],
    ["roles and teams together", ["role", "team"], 15, 24],
    ["deliverables and terms together", ["deliverable", "term"], 15, 24],
    ["goals, metrics and policies together", ["goal", "metric", "policy"], 6, 12],
    ["a few of a kind, all of them", ["goal"], 3, 3],
  ] as const)("caps %s", (_name, kinds, each, cap) => {
    const graph = graphOf(kinds.flatMap((kind) => many(kind, each)));
    const kept = graph.nodes.filter(kindsOf(kinds));
    expect(kept).toHaveLength(cap);
    // The most mentioned first, across the kinds of a group; each node knows its group's size.
    const mentions = kept.map((node) => node.entity!.mentions);
    expect(mentions).toEqual([...mentions].sort((a, b) => b - a));
    expect(kept.map((node) => node.order)).toEqual(kept.map((_, i) => i));
    expect(new Set(kept.map((node) => node.cohort))).toEqual(new Set([cap]));
  });

  it("keeps the 24 most automatable processes, confidence then name breaking ties", () => {
    const processes = Array.from({ length: 30 }, (_, i) => orgProcess(`Process ${i}`, { automatability: i / 30 }));
    processes.push(
      orgProcess("Tie low", { automatability: 0.99, confidence: "low" }),
      orgProcess("Tie high b", { automatability: 0.99, confidence: "high" }),
      orgProcess("Tie high a", { automatability: 0.99, confidence: "high" }),
    );
    const nodes = graphOf([], processes).nodes;
    expect(nodes).toHaveLength(24);
    expect(nodes.slice(0, 4).map((node) => node.label)).toEqual(["Tie high a", "Tie high b", "Tie low", "Process 29"]);
    expect(nodes.at(-1)!.label).toBe("Process 9");
  });

  it("leaves out kinds the graph does not draw and cuts long labels", () => {
    const long = "A very long system name that goes on and on and on";
    const graph = graphOf([entity("customer_type", "Retail"), entity("process", "Dup"), entity("system", long)]);
    expect(graph.nodes.map((node) => node.kind)).toEqual(["system"]);
    expect(graph.nodes[0].label).toBe(long.slice(0, 38));
  });

  it("gives a system its first linked program, named from the desktop world, and its first site", () => {
    const links = (programIds: string[], siteOrigins: string[]) => ({ programIds, siteOrigins, locationIds: [] });
    const world = { entities: [{ type: "program", id: "prog_ledger", name: "ledger.exe" }] };
    const graph = graphOf(
      [
        entity("system", "Ledger", { dwmLinks: links(["prog_ledger", "prog_other"], ["https://ledger.test"]) }),
        entity("system", "Unknown", { dwmLinks: links(["prog_gone"], []) }),
        entity("system", "Plain"),
      ],
      [],
      world,
    );
    const byLabel = new Map(graph.nodes.map((node) => [node.label, node]));
    expect(byLabel.get("Ledger")).toMatchObject({ program: "ledger.exe", site: "https://ledger.test" });
    expect(byLabel.get("Unknown")!.program).toBe("prog_gone");
    expect(byLabel.get("Unknown")!.site).toBeUndefined();
    expect(byLabel.get("Plain")!.program).toBeUndefined();
  });
});

describe("a node's height", () => {
  it.each([
    ["high, seen now", "high", 0, 1],
    ["high, half the window ago", "high", 15 * DAY, 0.8],
    ["high, a moment inside the window", "high", RECENCY_WINDOW_MS - 1, 0.6],
    ["high, at the window's edge", "high", RECENCY_WINDOW_MS, 0.6],
    ["high, long ago", "high", 400 * DAY, 0.6],
    ["medium, seen now", "medium", 0, 0.76],
    ["low, at the edge", "low", 30 * DAY, 0.15],
    ["low, stamped in the future", "low", -5 * DAY, 0.55],
  ] as const)("%s", (_name, confidence, age, height) => {
    expect(nodeHeight(confidence, NOW - age, NOW)).toBeCloseTo(height, 6);
  });

  it("is the process's update time or the entity's last sighting, and raises the node in the 3D field", () => {
    const graph = graphOf(
      [entity("system", "Fresh", { lastSeenAt: NOW }), entity("system", "Stale", { lastSeenAt: NOW - 60 * DAY })],
      [orgProcess("Old process", { updatedAt: NOW - 60 * DAY, confidence: "high" })],
    );
    const [process, fresh, stale] = graph.nodes;
    expect(process.height).toBeCloseTo(0.6, 6);
    expect(fresh.height).toBeGreaterThan(stale.height);
    expect(fresh.depth).toBeGreaterThan(stale.depth);
    expect(graphNodePosition(fresh)[1]).toBeGreaterThan(graphNodePosition(stale)[1]);
  });
});

describe("edges", () => {
  const entities = [
    entity("system", "Ledger"),
    entity("system", "Mailer", { aliases: ["The Mail Tool"] }),
    entity("system", "Reports"),
    entity("role", "Controller"),
    entity("team", "Finance Ops"),
    entity("deliverable", "Month-end pack"),
    entity("term", "Accrual"),
  ];
  const ids = new Map(entities.map((item) => [item.name, item.id]));

  it("join a process to its systems, step systems, owners and outputs, once per pair", () => {
    const process = orgProcess("Close the month", {
      systems: [ids.get("Ledger")!],
      steps: [
        { order: 1, description: "Post", systemEntityId: ids.get("Ledger")!, evidence: [], inferred: false },
        { order: 2, description: "Send", systemName: "mail tool", evidence: [], inferred: false },
        { order: 3, description: "Think", evidence: [], inferred: true },
      ],
      owners: [ids.get("Controller")!, "finance ops", "Nobody we know"],
      outputs: ["Month-end pack", "Accrual", "Reports"],
    });
    const edges = graphOf(entities, [process]).edges.map((edge) => [edge.to, edge.relation]);
    expect(edges).toEqual([
      [ids.get("Ledger"), "system"],
      [ids.get("Mailer"), "step_system"],
      [ids.get("Controller"), "owner"],
      [ids.get("Finance Ops"), "owner"],
      [ids.get("Month-end pack"), "output"],
    ]);
  });

  it("leave out entities past their group's cap", () => {
    const systems = many("system", 25);
    const weakest = systems[0];
    const process = orgProcess("Uses many", { systems: systems.map((item) => item.id) });
    const edges = graphOf(systems, [process]).edges;
    expect(edges).toHaveLength(24);
    expect(edges.some((edge) => edge.to === weakest.id)).toBe(false);
  });

  it("follow the kind filter: hidden nodes take their edges with them", () => {
    const process = orgProcess("Close", { systems: [ids.get("Ledger")!], owners: ["Controller"] });
    const graph = graphOf(entities, [process]);
    const shown = filterGraph(graph, new Set(GRAPH_KINDS.filter((kind) => kind !== "system")));
    expect(shown.nodes.some((node) => node.kind === "system")).toBe(false);
    expect(shown.nodes).toHaveLength(graph.nodes.length - 3);
    expect(shown.edges.map((edge) => edge.relation)).toEqual(["owner"]);
    expect(filterGraph(graph, new Set()).nodes).toEqual([]);
  });
});

describe("the flat view's columns", () => {
  it("put owners left of processes, systems right of them, and rows in their order", () => {
    const graph = graphOf([entity("role", "Clerk"), ...many("system", 2)], [orgProcess("Close")]);
    const x = (kind: GraphKind) => flatNodePosition(graph.nodes.find((node) => node.kind === kind)!).x;
    expect(x("role")).toBeLessThan(x("process"));
    expect(x("process")).toBeLessThan(x("system"));
    const [first, second] = graph.nodes.filter((node) => node.kind === "system").map(flatNodePosition);
    expect(second.y).toBeGreaterThan(first.y);
  });
});

describe("label modes", () => {
  /** Candidates far apart, all equal but for their group. */
  const candidates = (count: number, pinned: string[] = []): LabelCandidate[] =>
    Array.from({ length: count }, (_, i) => ({
      id: `n${i}`,
      text: `Node ${i}`,
      x: (i % 10) * 300,
      y: Math.floor(i / 10) * 100,
      depth: 0,
      distance: 10,
      pinned: pinned.includes(`n${i}`),
    }));
  const ids = (mode: Parameters<typeof graphLabels>[0], list: LabelCandidate[], seconds = 0) =>
    graphLabels(mode)({ candidates: list, shown: new Set(), seconds }).map((box) => box.id);

  it.each([
    ["a few at a time", "turns", TURN_LABEL_LIMIT + 1],
    ["every node", "all", 60],
    ["only what is pointed at", "pointed", 1],
  ] as const)("%s", (_name, mode, count) => {
    const shown = ids(mode, candidates(60, ["n59"]));
    expect(shown).toHaveLength(count);
    expect(shown).toContain("n59");
  });

  it("take turns: each turn the next group's labels are shown", () => {
    const list = candidates(80);
    for (const turn of [0, 1, 2, 3, 4]) {
      const group = activeLabelGroup(turnSeconds(turn));
      const shown = ids("turns", list, turnSeconds(turn));
      expect(shown).toHaveLength(TURN_LABEL_LIMIT);
      expect(shown.every((id) => labelGroupOf(id) === group)).toBe(true);
    }
    expect(ids("turns", list, turnSeconds(1))).not.toEqual(ids("turns", list, turnSeconds(0)));
  });
});

describe("label turns", () => {
  afterEach(() => vi.useRealTimers());

  it("advance every four seconds until stopped", () => {
    vi.useFakeTimers();
    const turns: number[] = [];
    const stop = startLabelTurns(browserTimers, (turn) => turns.push(turn));
    vi.advanceTimersByTime(3999);
    expect(turns).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(turns).toEqual([1]);
    vi.advanceTimersByTime(8000);
    expect(turns).toEqual([1, 2, 3]);
    stop();
    vi.advanceTimersByTime(20_000);
    expect(turns).toEqual([1, 2, 3]);
  });
});
