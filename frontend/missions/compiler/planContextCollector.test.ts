import { describe, expect, it } from "vitest";
import { contextSources } from "../../testing/scriptedPlanner";
import { detectScoutIntents } from "../../plan/scoutIntents";
import { type PlanContextSources, type PlannerVaultEntry, PlanContextCollector } from "./planContextCollector";

const NOW = 1_700_000_000_000;
const HOUR = 3_600_000;

async function collect(
  overrides: Partial<PlanContextSources>,
  goal = "Open the report",
  options: { tailorSourced?: boolean; environmentId?: string } = {},
) {
  const progress: string[] = [];
  const collector = new PlanContextCollector(contextSources({ now: () => NOW, ...overrides }));
  const prompt = await collector.collectForTurn(
    "BASE",
    goal,
    (headline, detail) => progress.push(detail === undefined ? headline : `${headline} | ${detail}`),
    detectScoutIntents(goal),
    {
      tailorSourced: options.tailorSourced,
      ...(options.environmentId
        ? { executionTarget: { kind: "environment", environmentId: options.environmentId } }
        : {}),
    },
  );
  return {
    prompt,
    progress,
    blocks: prompt
      .split("\n\n")
      .filter((b) => b.startsWith("## "))
      .map((b) => b.split("\n")[0]),
  };
}

const full: Partial<PlanContextSources> = {
  settings: () => ({ tailor: { injectOrgMatrix: true } }),
  worldMatrix: (max) => `## [DESKTOP_WORLD_MATRIX] within ${max}`,
  orgModel: { orgMatrix: async () => "## [ORG_MATRIX]\nprocesses", processCount: () => 2 },
  learnedWorkflows: () => [
    { taskType: "export report", applicationId: "excel.exe", confidence: 0.824, steps: [1, 2, 3], successCount: 4 },
  ],
  vault: { list: () => [{ key: "total", value: "  $1,234.50\n\n net ", updatedAt: NOW - 2.6 * HOUR }] },
  externalTools: () => [
    {
      id: "claude_ai",
      name: "Claude.ai",
      url: "https://claude.ai",
      capabilities: ["text", "reasoning"],
      reliability: 0.95,
    },
  ],
};

describe("collectForTurn", () => {
  it("appends every block in order after a blank line each", async () => {
    const { prompt, blocks, progress } = await collect(full, "open the browser and search the web");
    expect(prompt.startsWith("BASE\n\n## Desktop Control State")).toBe(true);
    expect(blocks).toEqual([
      "## Desktop Control State",
      "## [DESKTOP_WORLD_MATRIX] within 1200",
      "## [ORG_MATRIX]",
      "## Procedural memory (learned workflows)",
      "## Stored data (Data Vault — cross-run captured values)",
      "## External AI tools (meta-agent orchestration)",
      "## Semantic session memory (PRD)",
      expect.stringMatching(/^## \[SCOUT_INTENTS\]/),
    ]);
    expect(prompt).toContain("\n- **export report** @ `excel.exe` — confidence 82%, 3 steps, successes 4");
    expect(prompt).toContain('\n- `{{vault.total}}` — "$1,234.50 net" (3h old)');
    expect(prompt).toContain(
      "\n- **Claude.ai** (`claude_ai`): https://claude.ai — capabilities: text, reasoning; reliability 0.95",
    );
    expect(prompt).toContain("[DESKTOP_WORLD_MATRIX] above");
    expect(progress).toEqual([
      "Reading desktop & window list…",
      "Desktop control state ready | 0 tracked session(s), 0 OS window(s) visible to planner",
      "Org model matrix attached | 2 process(es) from your documents",
      "Merging procedural memory hints…",
      "Procedural memory merged | 1 hint line(s) from prior workflows",
      "Attaching stored data (Data Vault)…",
      "Stored data attached | 1 vault key(s) available as {{vault.<key>}}",
      "Attaching external AI tool registry…",
      "AI tool registry attached | 1 tool entry for meta-agent routing",
      "Session memory placeholder (H-MEM)…",
      "Attaching Scout intent stack…",
      expect.stringMatching(/^Scout intents attached \| \d+ intent\(s\) — primary: /),
      "Brain context ready for planner",
    ]);
  });

  it("keeps the state and session memory blocks when every source is empty", async () => {
    const { blocks, progress, prompt } = await collect(
      { settings: () => ({ worldModel: { enabled: false } }) },
      "zzzz",
    );
    expect(blocks).toEqual(["## Desktop Control State", "## Semantic session memory (PRD)"]);
    expect(progress).toContain("Procedural memory | No matching learned workflows for this goal");
    expect(progress).toContain("Stored data | Vault empty — nothing to reference");
    expect(progress).toContain("AI tool registry | Registry empty");
    expect(prompt).not.toContain("[DESKTOP_WORLD_MATRIX] above");
  });

  it.each([
    ["world model off", { settings: () => ({ worldModel: { enabled: false } }) }, "## [DESKTOP_WORLD_MATRIX]", false],
    ["world model on by default", {}, "## [DESKTOP_WORLD_MATRIX]", true],
    ["org matrix off by default", {}, "## [ORG_MATRIX]", false],
  ] as const)("%s", async (_name, settings, header, present) => {
    const { prompt } = await collect({ ...full, settings: () => ({}), ...settings });
    expect(prompt.includes(header)).toBe(present);
  });

  it("attaches the organisation matrix to a Tailor-sourced goal and ignores its errors", async () => {
    const sourced = await collect({ ...full, settings: () => ({}) }, "g", { tailorSourced: true });
    expect(sourced.prompt).toContain("## [ORG_MATRIX]");
    const failing = await collect(
      { ...full, orgModel: { orgMatrix: async () => Promise.reject(new Error("no")), processCount: () => 0 } },
      "g",
    );
    expect(failing.prompt).not.toContain("ORG_MATRIX");
    expect(failing.progress.at(-1)).toBe("Brain context ready for planner");
  });

  it("skips the memory lookup for a blank goal", async () => {
    const { progress } = await collect(full, "   ");
    expect(progress).toContain("Procedural memory | Skipped — empty goal for memory lookup");
    expect(progress).not.toContain("Merging procedural memory hints…");
  });

  it("leaves the matrices out of a workspace compile and describes the workspace first", async () => {
    const { blocks, progress } = await collect(
      {
        ...full,
        workspaces: {
          describe: async (id) => ({ block: `## [EXECUTION_ENVIRONMENT]\n- ${id}`, summary: "Research: 0 page(s)" }),
        },
      },
      "g",
      { environmentId: "env_1" },
    );
    expect(blocks.slice(0, 2)).toEqual(["## [EXECUTION_ENVIRONMENT]", "## Private Workspace State"]);
    expect(blocks).not.toContain("## [DESKTOP_WORLD_MATRIX] within 1200");
    expect(progress.slice(0, 4)).toEqual([
      "Describing the Private Workspace…",
      "Private Workspace context ready | Research: 0 page(s)",
      "Reading workspace pages…",
      "Workspace state ready | 0 workspace page(s) visible to planner; host windows withheld",
    ]);
  });
});

describe("the Data Vault block", () => {
  const entries = (n: number, value: (i: number) => string): PlannerVaultEntry[] =>
    Array.from({ length: n }, (_, i) => ({ key: `key_${i + 1}`, value: value(i), updatedAt: NOW }));

  it("lists at most 12 keys", async () => {
    const collector = new PlanContextCollector(
      contextSources({ now: () => NOW, vault: { list: () => entries(15, () => "v") } }),
    );
    const { block, keys } = collector.buildVaultContext();
    expect(keys).toBe(12);
    expect(block).toContain("{{vault.key_12}}");
    expect(block).not.toContain("{{vault.key_13}}");
  });

  it("stops at the first line that does not fit in 900 characters", async () => {
    const collector = new PlanContextCollector(
      contextSources({ now: () => NOW, vault: { list: () => entries(15, (i) => `${i} ${"x".repeat(200)}`) } }),
    );
    const { block, keys } = collector.buildVaultContext();
    const lines = block.split("\n").filter((line) => line.startsWith("- `{{vault."));
    expect(lines).toHaveLength(keys);
    expect(keys).toBeGreaterThan(0);
    expect(keys).toBeLessThan(12);
    expect(lines.join("\n").length).toBeLessThanOrEqual(900);
    expect(lines[0]).toBe(`- \`{{vault.key_1}}\` — "0 ${"x".repeat(78)}…" (0h old)`);
  });

  it("gives no block when the vault fails", async () => {
    const failing = {
      list: () => {
        throw new Error("broken store");
      },
    };
    const { prompt, progress } = await collect({ vault: failing });
    expect(prompt).not.toContain("Data Vault");
    expect(progress).toContain("Attaching stored data (Data Vault)…");
    expect(progress.some((p) => p.startsWith("Stored data"))).toBe(false);
  });
});
