// Benchmark, not a test: one collectForTurn over a full context (12 Data Vault entries, a world of
// 500 locations with 60 timeline entries, 12 windows, learned workflows, tools and scout intents)
// against JSON.stringify of the same inputs, in the same run.
//   cd frontend && npx vitest bench --run missions/compiler/planContextCollector.bench.ts

import { bench, describe } from "vitest";
import { buildWorldMatrixPrompt } from "../../worldModel/worldLearning";
import { rebuildEntities, type DesktopWorldState, type WorldLocation } from "../../worldModel/worldState";
import { detectScoutIntents } from "../../plan/scoutIntents";
import type { DesktopStateSnapshot } from "./desktopStatePrompt";
import { PlanContextCollector, type PlanContextSources } from "./planContextCollector";

const NOW = 1_700_000_000_000;
const GOAL = "Open the Q3 report in the browser, copy the totals and email them to finance";

const locations: WorldLocation[] = Array.from({ length: 500 }, (_, i) => ({
  id: `loc_${i}`,
  fingerprint: `app${i % 40}.exe|window ${i}|https://site${i % 25}.test/page`,
  displayName: `app${i % 40}.exe: Window ${i} https://site${i % 25}.test/page`,
  lastNativeWindowId: `native_${1000 + i}`,
  lastSeenAt: NOW - i * 60_000,
  tags: [],
  scope: "host",
}));

const world: DesktopWorldState = {
  schemaVersion: 4,
  worldId: "world_bench",
  updatedAt: NOW,
  locations,
  entities: rebuildEntities(locations, []),
  timeline: Array.from({ length: 60 }, (_, i) => ({
    ts: NOW - i * 1000,
    type: i % 3 === 0 ? "compile" : "run",
    locationId: `loc_${i}`,
    outcome: i % 5 === 0 ? "failure" : "success",
    note: `plan_${i}`,
  })),
  learning: { locations: [], programs: [] },
};

const vault = Array.from({ length: 12 }, (_, i) => ({
  key: `capture_${i}`,
  value: `Quarterly report ${i}\nGrand total $${1000 + i}.50 and a long tail of page text `.repeat(4),
  updatedAt: NOW - i * 3_600_000,
}));

const snapshot: DesktopStateSnapshot = {
  sessions: {
    s1: {
      id: "s1",
      target_window_id: "native_1000",
      target_title: "Q3",
      target_process: "simbrowser.exe",
      action_count: 4,
    },
  },
  zOrder: Array.from({ length: 12 }, (_, i) => ({
    id: `native_${1000 + i}`,
    title: `Window ${i}`,
    process_name: "app.exe",
    z_index: i,
    bounds: { width: 1280, height: 800 },
  })),
  groups: {},
};

const workflows = Array.from({ length: 5 }, (_, i) => ({
  taskType: `report task ${i}`,
  applicationId: "simbrowser.exe",
  confidence: 0.8,
  steps: [1, 2, 3],
  successCount: i,
}));

const tools = [
  {
    id: "claude_ai",
    name: "Claude.ai",
    url: "https://claude.ai",
    capabilities: ["text_generation"],
    reliability: 0.95,
  },
];

const sources: PlanContextSources = {
  settings: () => ({ worldModel: { enabled: true, matrixBudgetChars: 1200 } }),
  desktopSnapshot: () => snapshot,
  worldMatrix: (maxChars) => buildWorldMatrixPrompt(world, maxChars, NOW),
  orgModel: { orgMatrix: async () => "", processCount: () => 0 },
  learnedWorkflows: () => workflows,
  vault: { list: () => vault },
  externalTools: () => tools,
  workspaces: { describe: async () => null },
  now: () => NOW,
};

const collector = new PlanContextCollector(sources);
const intents = detectScoutIntents(GOAL);

describe("planner context", () => {
  bench("JSON.stringify of the same inputs", () => {
    JSON.stringify({ snapshot, world, vault, workflows, tools, intents });
  });
  bench("collectForTurn: 12 vault entries, 60 timeline entries, 500 world locations", async () => {
    await collector.collectForTurn("BASE", GOAL, () => undefined, intents, {});
  });
});
