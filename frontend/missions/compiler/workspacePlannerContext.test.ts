// A workspace compile's planner context from the real workspace source: the workspace's blocks come
// first, with what earlier runs saved there.

import { describe, expect, it } from "vitest";
import { contextSources } from "../../testing/scriptedPlanner";
import type { EnvironmentRecord } from "../../workspaces/environmentRecord";
import { plannerWorkspaces } from "../../workspaces/plannerWorkspace";
import { MemoryWorkspaceFileStore } from "../../workspaces/workspaceFiles";
import { WorkspaceFileService } from "../../workspaces/workspaceFileService";
import { PlanContextCollector } from "./planContextCollector";

const NOW = Date.parse("2026-03-03T12:00:00.000Z");

describe("a workspace compile's planner context", () => {
  it("describes the workspace with its saved keys before its pages", async () => {
    const clock = { now: () => NOW };
    const files = new WorkspaceFileService({ store: new MemoryWorkspaceFileStore(clock), clock });
    await files.writeFile("env_1", "notes/headline.txt", "Rates cut");
    await files.recordExistingFile("env_1", "run_1", "headline", "notes/headline.txt", "Rates cut", {
      planId: "plan_1",
      source: "workspace_file_write",
    });
    const record = {
      environmentId: "env_1",
      name: "Marketing",
      tier: "browser",
      bridgePolicy: { default: "ask", grants: [] },
      accountRefs: [],
    } as unknown as EnvironmentRecord;
    const collector = new PlanContextCollector(
      contextSources({
        workspaces: plannerWorkspaces({
          environments: { get: (id) => (id === "env_1" ? record : null), getSurfaces: () => [] },
          files,
          clock,
        }),
      }),
    );
    const progress: string[] = [];
    const prompt = await collector.collectForTurn(
      "BASE",
      "Post the headline",
      (headline, detail) => progress.push(detail === undefined ? headline : `${headline} | ${detail}`),
      [],
      { executionTarget: { kind: "environment", environmentId: "env_1" } },
    );
    expect(progress).toContain(
      "Private Workspace context ready | Marketing: 0 page(s), host access ask, 1 saved key(s)",
    );
    const headings = prompt.split("\n").filter((line) => line.startsWith("## "));
    expect(headings.slice(0, 7)).toEqual([
      "## [EXECUTION_ENVIRONMENT]",
      "## [ENVIRONMENT_STATE]",
      "## [AVAILABLE_HOST_BRIDGES]",
      "## Workspace accounts (labels only — never secrets)",
      "## [WORKSPACE_CONTEXT]",
      "## Private Workspace State",
      expect.any(String),
    ]);
    expect(prompt).toContain(
      '- {{workspace.headline}} — text, 9 chars, just now, files/notes/headline.txt — "Rates cut"',
    );
    expect(prompt).toContain("- files/notes/headline.txt (9 bytes)");
  });
});
