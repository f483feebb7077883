// The planner's brain context: the blocks appended to the base prompt, in a fixed order and within
// fixed budgets — the target's state, the world and organisation matrices, learned workflows,
// stored Data Vault values, outside AI tools, the session-memory note and the scout intents.

import type { ExecutionTarget } from "../../plan/planTypes";
import { buildScoutIntentBlock, type ScoutIntentMatch } from "../../plan/scoutIntents";
import { type DesktopStateSnapshot, describeDesktopState } from "./desktopStatePrompt";

export const DEFAULT_MATRIX_BUDGET_CHARS = 1200;
export const VAULT_BLOCK_BUDGET_CHARS = 900;
export const VAULT_BLOCK_MAX_ENTRIES = 12;
const VAULT_VALUE_CHARS = 80;
const HOUR_MS = 3_600_000;

export type ContextProgress = (headline: string, detail?: string) => void;

/** The settings the collector reads. */
export interface PlanContextSettings {
  worldModel?: { enabled?: boolean; matrixBudgetChars?: number };
  tailor?: { injectOrgMatrix?: boolean };
}

export interface LearnedWorkflow {
  taskType: string;
  applicationId: string;
  confidence: number;
  steps: readonly unknown[];
  successCount: number;
}

/** A stored Data Vault value, as the vault lists them: most recently updated first. */
export interface PlannerVaultEntry {
  key: string;
  value: string;
  updatedAt: number;
}

export interface PlannerVaultSource {
  list(): readonly PlannerVaultEntry[];
}

export interface PlannerExternalTool {
  id: string;
  name: string;
  url: string;
  capabilities: readonly string[];
  reliability: number;
}

/** The organisation model's planner text (within its own budget) and how many processes it knows. */
export interface PlannerOrgSource {
  orgMatrix(): Promise<string>;
  processCount(): number;
}

/** A Private Workspace as the planner sees it: name and the execution environment block. */
export interface PlannerWorkspaceDescription {
  block: string;
  /** "<name>: <n> page(s), host access <policy>, <k> saved key(s)". */
  summary: string;
}

export interface PlannerWorkspaceSource {
  /** Null when the workspace does not exist. */
  describe(environmentId: string): Promise<PlannerWorkspaceDescription | null>;
}

export interface PlanContextSources {
  settings(): PlanContextSettings;
  desktopSnapshot(): DesktopStateSnapshot;
  /** The world-matrix block within the budget; empty when nothing was seen yet. */
  worldMatrix(maxChars: number): string;
  orgModel: PlannerOrgSource;
  learnedWorkflows(goal: string): readonly LearnedWorkflow[];
  vault: PlannerVaultSource;
  externalTools(): readonly PlannerExternalTool[];
  workspaces: PlannerWorkspaceSource;
  now(): number;
}

export const emptyPlannerVault: PlannerVaultSource = { list: () => [] };
export const noPlannerWorkspaces: PlannerWorkspaceSource = { describe: async () => null };

export interface CollectOptions {
  executionTarget?: ExecutionTarget;
  tailorSourced?: boolean;
}

const VAULT_HEADER = [
  "## Stored data (Data Vault — cross-run captured values)",
  "These values were captured by earlier mission runs and persist between runs.",
  "Any step param may reference one as `{{vault.<key>}}`; it is substituted at runtime.",
  "Prefer a stored value over navigating again to recapture it.",
];

function vaultValue(value: string): string {
  const flat = value.replace(/\s+/g, " ").trim();
  return flat.length > VAULT_VALUE_CHARS ? `${flat.slice(0, VAULT_VALUE_CHARS)}…` : flat;
}

export class PlanContextCollector {
  constructor(private readonly sources: PlanContextSources) {}

  /** The base prompt with every context block for this goal and target appended. */
  async collectForTurn(
    basePrompt: string,
    goal: string,
    progress: ContextProgress = () => undefined,
    scoutIntents: readonly ScoutIntentMatch[] = [],
    options: CollectOptions = {},
  ): Promise<string> {
    const blocks: string[] = [];
    const target = options.executionTarget;
    const inWorkspace = target?.kind === "environment";
    const settings = this.sources.settings();

    if (target?.kind === "environment") {
      progress("Describing the Private Workspace…");
      const workspace = await this.sources.workspaces.describe(target.environmentId).catch(() => null);
      if (workspace) {
        blocks.push(workspace.block);
        progress("Private Workspace context ready", workspace.summary);
      }
    }

    progress(inWorkspace ? "Reading workspace pages…" : "Reading desktop & window list…");
    const state = describeDesktopState(this.sources.desktopSnapshot(), { executionTarget: target });
    blocks.push(state.markdown);
    if (inWorkspace)
      progress(
        "Workspace state ready",
        `${state.summary.trackedSessions} workspace page(s) visible to planner; host windows withheld`,
      );
    else
      progress(
        "Desktop control state ready",
        `${state.summary.trackedSessions} tracked session(s), ${state.summary.windowsListed} OS window(s) visible to planner`,
      );

    let worldMatrixAttached = false;
    if (!inWorkspace && settings.worldModel?.enabled !== false) {
      const matrix = this.sources.worldMatrix(settings.worldModel?.matrixBudgetChars ?? DEFAULT_MATRIX_BUDGET_CHARS);
      if (matrix.trim() !== "") {
        blocks.push(matrix);
        worldMatrixAttached = true;
      }
    }

    if (!inWorkspace && (options.tailorSourced === true || settings.tailor?.injectOrgMatrix === true)) {
      try {
        const matrix = await this.sources.orgModel.orgMatrix();
        if (matrix.trim() !== "") {
          blocks.push(matrix);
          progress(
            "Org model matrix attached",
            `${this.sources.orgModel.processCount()} process(es) from your documents`,
          );
        }
      } catch {
        // The organisation model is optional context.
      }
    }

    if (goal.trim() === "") progress("Procedural memory", "Skipped — empty goal for memory lookup");
    else {
      progress("Merging procedural memory hints…");
      const memory = this.buildProceduralMemoryContext(goal);
      if (memory.lines > 0) {
        blocks.push(memory.block);
        progress("Procedural memory merged", `${memory.lines} hint line(s) from prior workflows`);
      } else progress("Procedural memory", "No matching learned workflows for this goal");
    }

    progress("Attaching stored data (Data Vault)…");
    const vault = this.buildVaultContext();
    if (vault.keys > 0) {
      blocks.push(vault.block);
      progress("Stored data attached", `${vault.keys} vault key(s) available as {{vault.<key>}}`);
    } else if (!vault.failed) progress("Stored data", "Vault empty — nothing to reference");

    progress("Attaching external AI tool registry…");
    const tools = this.buildExternalAiToolsContext();
    if (tools.count > 0) {
      blocks.push(tools.block);
      progress(
        "AI tool registry attached",
        `${tools.count} ${tools.count === 1 ? "tool entry" : "tool entries"} for meta-agent routing`,
      );
    } else progress("AI tool registry", "Registry empty");

    progress("Session memory placeholder (H-MEM)…");
    blocks.push(this.buildSessionMemoryHint(worldMatrixAttached));

    if (scoutIntents.length > 0) {
      progress("Attaching Scout intent stack…");
      const block = buildScoutIntentBlock(scoutIntents, {
        framing: "compile",
        scope: inWorkspace ? "environment" : "host",
      });
      if (block) {
        blocks.push(block);
        progress(
          "Scout intents attached",
          `${scoutIntents.length} intent(s) — primary: ${scoutIntents[0].intent.label}`,
        );
      }
    }

    progress("Brain context ready for planner");
    return [basePrompt, ...blocks].join("\n\n");
  }

  /** The learned workflows relevant to the goal, one line each. */
  buildProceduralMemoryContext(goal: string): { block: string; lines: number } {
    const memories = this.sources.learnedWorkflows(goal);
    const lines = memories.map(
      (m) =>
        `- **${m.taskType}** @ \`${m.applicationId}\` — confidence ${Math.round(m.confidence * 100)}%, ${m.steps.length} steps, successes ${m.successCount}`,
    );
    return { block: ["## Procedural memory (learned workflows)", ...lines].join("\n"), lines: lines.length };
  }

  /**
   * The newest vault entries (at most 12) while their lines fit in 900 characters together; the
   * first line that does not fit ends the list. A failing vault gives no block.
   */
  buildVaultContext(): { block: string; keys: number; failed: boolean } {
    let entries: readonly PlannerVaultEntry[];
    try {
      entries = this.sources.vault.list();
    } catch {
      return { block: "", keys: 0, failed: true };
    }
    const now = this.sources.now();
    const lines: string[] = [];
    let used = 0;
    for (const entry of entries.slice(0, VAULT_BLOCK_MAX_ENTRIES)) {
      const hours = Math.max(0, Math.round((now - entry.updatedAt) / HOUR_MS));
      const line = `- \`{{vault.${entry.key}}}\` — "${vaultValue(entry.value)}" (${hours}h old)`;
      const cost = line.length + (lines.length > 0 ? 1 : 0);
      if (used + cost > VAULT_BLOCK_BUDGET_CHARS) break;
      lines.push(line);
      used += cost;
    }
    return { block: [...VAULT_HEADER, ...lines].join("\n"), keys: lines.length, failed: false };
  }

  buildExternalAiToolsContext(): { block: string; count: number } {
    const tools = this.sources.externalTools();
    const lines = tools.map(
      (t) =>
        `- **${t.name}** (\`${t.id}\`): ${t.url} — capabilities: ${t.capabilities.join(", ")}; reliability ${t.reliability}`,
    );
    return { block: ["## External AI tools (meta-agent orchestration)", ...lines].join("\n"), count: tools.length };
  }

  buildSessionMemoryHint(worldMatrixPresent: boolean): string {
    const rely = worldMatrixPresent
      ? "Rely on the Desktop Control State, the [DESKTOP_WORLD_MATRIX] above and procedural memory instead."
      : "Rely on the Desktop Control State and procedural memory instead.";
    return [
      "## Semantic session memory (PRD)",
      "Semantic recall of earlier sessions is not connected to this planner.",
      rely,
    ].join("\n");
  }
}
