import { describe, expect, it } from "vitest";
import type { WorldEntity, WorldLocation } from "../worldState";
import {
  LABEL_LIMIT,
  LABEL_ROTATE_SECONDS_DEFAULT,
  type LabelBox,
  type LabelCandidate,
  activeLabelGroup,
  buildWorldField,
  canvasNodePosition,
  fnv1a,
  labelGroupOf,
  labelWidth,
  layoutLabels,
  locationDepth,
  locationLabel,
  programDepth,
  ringSizes,
  siteDepth,
} from "./worldField";

const NOW = 10_000_000_000;
const MINUTE = 60_000;

const location = (i: number, ageMs: number, displayName = `app.exe: Window ${i}`): WorldLocation => ({
  id: `loc_${i}`,
  fingerprint: `app.exe|window ${i}`,
  displayName,
  lastNativeWindowId: `native_${i}`,
  lastSeenAt: NOW - ageMs,
  tags: [],
  scope: "host",
});

describe("rings and their shares", () => {
  it.each([
    [1, [1]],
    [6, [6]],
    [7, [3, 4]],
    [14, [5, 9]],
    [15, [3, 5, 7]],
    [27, [5, 9, 13]],
    [0, [0]],
  ])("%i locations → %j", (count, sizes) => {
    expect(ringSizes(count)).toEqual(sizes);
  });

  it("puts the most recently seen locations on the inner ring", () => {
    const locations = Array.from({ length: 7 }, (_, i) => location(i, (7 - i) * MINUTE));
    const field = buildWorldField({ locations, entities: [] }, NOW);
    const inner = field.nodes.filter((n) => n.ring === 0).map((n) => n.id);
    expect(inner).toEqual(["loc_6", "loc_5", "loc_4"]);
    expect(field.nodes.filter((n) => n.ring === 1).map((n) => n.cohort)).toEqual([4, 4, 4, 4]);
  });
});

describe("depths", () => {
  it.each([
    [0, "medium", 0, 22],
    [1, "medium", 0, 6],
    [2, "medium", 0, -10],
    [0, "high", 0, 30],
    [0, "low", 0, 16],
    [2, "low", 3, -10 - 6 - 1.2],
    [1, "medium", 12, 6 - 4.8],
    [1, "medium", 20, 6 - 4.8],
  ] as const)("ring %i, %s confidence, rank %i → %d", (ring, confidence, rank, depth) => {
    expect(locationDepth(ring, confidence, rank)).toBeCloseTo(depth);
  });

  it("reads confidence from when the location was last seen", () => {
    const locations = [location(0, 5 * MINUTE), location(1, 2 * 60 * MINUTE), location(2, 3 * 24 * 60 * MINUTE)];
    const depths = buildWorldField({ locations, entities: [] }, NOW).nodes.map((n) => n.depth);
    expect(depths[0]).toBeCloseTo(22 + 8);
    expect(depths[1]).toBeCloseTo(22 - 0.4);
    expect(depths[2]).toBeCloseTo(22 - 6 - 0.8);
  });

  it.each([
    [0, 32, 14],
    [1, 28, 10],
    [2, 24, 6],
    [3, 32, 14],
    [5, 24, 6],
  ])("program and site at rank %i → %i and %i", (rank, program, site) => {
    expect(programDepth(rank)).toBe(program);
    expect(siteDepth(rank)).toBe(site);
  });

  it("links programs and sites to their locations", () => {
    const entities: WorldEntity[] = [
      { type: "program", id: "prog_app", name: "app", exeHints: ["app.exe"], locations: ["loc_0", "loc_gone"] },
      { type: "site", id: "site_x", origin: "https://x.test", locations: ["loc_0"] },
      { type: "other", id: "other_1", locations: ["loc_0"] },
    ];
    const field = buildWorldField({ locations: [location(0, MINUTE)], entities }, NOW);
    expect(field.nodes.map((n) => [n.id, n.kind, n.label])).toEqual([
      ["loc_0", "location", "Window 0"],
      ["prog_app", "program", "app"],
      ["site_x", "site", "https://x.test"],
    ]);
    expect(field.edges).toEqual([
      { from: "prog_app", to: "loc_0", label: "observed at" },
      { from: "site_x", to: "loc_0", label: "resolved from" },
    ]);
  });
});

describe("location labels", () => {
  it.each([
    ["chrome.exe: Inbox - Mail", "Inbox - Mail", "chrome.exe"],
    ["chrome.exe: Time: 10:30 - Clock", "Time: 10:30 - Clock", "chrome.exe"],
    ["No colon here", "No colon here", ""],
    [`editor.exe: ${"x".repeat(50)}`, "x".repeat(38), "editor.exe"],
  ])("%s", (displayName, label, subtitle) => {
    expect(locationLabel(displayName)).toEqual({ label, subtitle });
  });
});

describe("canvasNodePosition", () => {
  const node = (ring: number, order: number, cohort: number, depth = 6) => ({
    id: "n",
    kind: "location" as const,
    label: "",
    subtitle: "",
    depth,
    ring,
    order,
    cohort,
  });

  it.each([
    [0, 2.2, 0.4],
    [1, 4, 0],
    [2, 5.8, -0.4],
  ])("ring %i has radius %d at height %d, turned 0.42 per ring", (ring, radius, height) => {
    const [x, y, z] = canvasNodePosition(node(ring, 0, 4));
    expect(Math.hypot(x, z)).toBeCloseTo(radius);
    expect(Math.atan2(z, x)).toBeCloseTo(0.42 * ring);
    expect(Math.abs(y - height)).toBeLessThanOrEqual(0.25);
  });

  it("spreads a ring by order ÷ cohort × 2π and lifts deeper nodes by up to 0.25", () => {
    const [x, , z] = canvasNodePosition(node(0, 1, 4));
    expect(Math.atan2(z, x)).toBeCloseTo(Math.PI / 2);
    const high = canvasNodePosition(node(1, 0, 1, 100))[1];
    const low = canvasNodePosition(node(1, 0, 1, -100))[1];
    expect(high).toBeCloseTo(0.25);
    expect(low).toBeCloseTo(-0.25);
  });

  it("stands programs in a column at the left and sites at the right", () => {
    const program = canvasNodePosition({ ...node(0, 0, 3), kind: "program" });
    const site = canvasNodePosition({ ...node(0, 2, 3), kind: "site" });
    expect(program[0]).toBeLessThan(-5.8);
    expect(site[0]).toBeGreaterThan(5.8);
    expect(program[1]).toBeGreaterThan(site[1]);
  });
});

describe("label layout", () => {
  const candidate = (id: string, x: number, y: number, extra: Partial<LabelCandidate> = {}): LabelCandidate => ({
    id,
    text: `Label ${id}`,
    x,
    y,
    depth: 0,
    distance: 10,
    ...extra,
  });
  const overlap = (a: LabelBox, b: LabelBox) =>
    a.x < b.x + b.width + 6 && b.x < a.x + a.width + 6 && a.y < b.y + b.height + 6 && b.y < a.y + a.height + 6;

  it.each([
    ["", 80],
    ["x".repeat(20), 128],
    ["x".repeat(40), 180],
  ])("a %j label box is %i wide and 26 high", (text, width) => {
    expect(labelWidth(text)).toBeCloseTo(width);
    const [box] = layoutLabels({ candidates: [candidate("a", 100, 100, { text })], shown: new Set(), seconds: 0 });
    expect(box.height).toBe(26);
  });

  it.each([
    ["16 by default", undefined, LABEL_LIMIT],
    ["a smaller limit when asked", 9, 9],
  ])("shows at most %s besides the pinned labels, none overlapping with its margin", (_name, limit, expected) => {
    // A dense cloud: many candidates fall on each other.
    const candidates = Array.from({ length: 200 }, (_, i) =>
      candidate(`n${i}`, (i * 37) % 900, (i * 53) % 500, { depth: (i % 50) - 20 }),
    );
    candidates.push(candidate("pin1", 300, 300, { pinned: true }), candidate("pin2", 305, 302, { pinned: true }));
    const boxes = layoutLabels({ candidates, shown: new Set(), seconds: 0, limit });
    const free = boxes.filter((box) => !box.id.startsWith("pin"));
    expect(free).toHaveLength(expected);
    expect(boxes.map((b) => b.id)).toEqual(expect.arrayContaining(["pin1", "pin2"]));
    for (const a of free) for (const b of boxes) if (a !== b) expect(overlap(a, b)).toBe(false);
  });

  it("prefers deeper, closer and already shown labels", () => {
    const far = (id: string, extra: Partial<LabelCandidate>) =>
      candidate(id, 100, 100, { depth: 0, distance: 22, ...extra });
    // Two candidates on one spot: only the better one fits.
    const pick = (a: LabelCandidate, b: LabelCandidate, shown: string[] = []) => {
      // Keep the group bonus out of the comparison: both in one group or neither in the active one.
      const seconds = [0, 4, 8, 12].find(
        (s) => labelGroupOf(a.id) !== activeLabelGroup(s) && labelGroupOf(b.id) !== activeLabelGroup(s),
      )!;
      return layoutLabels({ candidates: [a, b], shown: new Set(shown), seconds }).map((box) => box.id);
    };
    expect(pick(far("a", { depth: -20 }), far("b", { depth: 30 }))).toEqual(["b"]);
    expect(pick(far("a", { distance: 20 }), far("b", { distance: 5 }))).toEqual(["b"]);
    expect(pick(far("a", {}), far("b", {}), ["b"])).toEqual(["b"]);
  });

  it("gives the active group's labels their turn, changing every 4 s", () => {
    expect(LABEL_ROTATE_SECONDS_DEFAULT).toBe(4);
    expect([0, 3.9, 4, 8, 12, 16].map((s) => activeLabelGroup(s))).toEqual([0, 0, 1, 2, 3, 0]);
    // Four ids, one per group (found by their hash), stacked on one spot: each period shows its group's.
    const ids: string[] = [];
    for (let i = 0; ids.length < 4; i++) if (labelGroupOf(`g${i}`) === ids.length) ids.push(`g${i}`);
    const stacked = ids.map((id) => candidate(id, 200, 200));
    for (let period = 0; period < 4; period++) {
      const shown = layoutLabels({ candidates: stacked, shown: new Set(), seconds: period * 4 + 1 });
      expect(shown.map((b) => b.id)).toEqual([ids[period]]);
    }
  });

  it("hashes ids with 32-bit FNV-1a", () => {
    expect(fnv1a("")).toBe(0x811c9dc5);
    expect(fnv1a("a")).toBe(0xe40c292c);
    expect(fnv1a("foobar")).toBe(0xbf9cf968);
  });
});
