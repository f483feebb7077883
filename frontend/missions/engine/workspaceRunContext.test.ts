import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MemoryWorkspaceFileStore } from "../../workspaces/workspaceFiles";
import { WorkspaceFileService } from "../../workspaces/workspaceFileService";
import { effectiveExecutionTarget } from "../../plan/executionTarget";
import type { MissionStep } from "../../plan/planTypes";
import { hostOnlyRouter } from "./defaultCollaborators";
import type { StepRouter } from "./engineDeps";
import { capture, engineKit, output, phase, plan, step } from "./engine.testkit";
import { workspaceRunContext } from "./workspaceRunContext";

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(Date.parse("2026-03-01T10:00:00.000Z"));
});
afterEach(() => vi.useRealTimers());

const workspaceRouter: StepRouter = {
  executeStep: async (routed, context) =>
    effectiveExecutionTarget(context.plan, context.phase, routed).kind === "host"
      ? hostOnlyRouter.executeStep(routed, context)
      : {
          success: true,
          timestamp: 0,
          execution: { scope: "environment", environmentId: "env_1", driverId: "cdp-browser" },
        },
  resetRepairBudget: () => undefined,
};

const clock = { now: () => Date.now() };

function workspacePlan(id: string, steps: MissionStep[]) {
  return plan([phase("p1", steps)], { id, defaultExecutionTarget: { kind: "environment", environmentId: "env_1" } });
}

async function run(
  files: WorkspaceFileService,
  id: string,
  steps: MissionStep[],
  captured: Record<string, string> = {},
) {
  const kit = engineKit({ router: workspaceRouter, runContext: workspaceRunContext(files) });
  for (const [key, text] of Object.entries(captured)) kit.captures.set(key, output(text));
  kit.engine.loadPlan(workspacePlan(id, steps));
  await kit.engine.start();
  await vi.runAllTimersAsync();
  return kit;
}

describe("the workspace run context in the engine", () => {
  it("saves a run's capture in the workspace, and a later run reads it as {{workspace.<key>}}", async () => {
    const store = new MemoryWorkspaceFileStore(clock);
    const first = await run(
      new WorkspaceFileService({ store, clock }),
      "plan_news",
      [step("read", "navigate", { url: "https://news.test" }, { outputCapture: capture("headline") })],
      { headline: "Rates cut" },
    );
    const runId = first.engine.getState().runId;
    expect(first.lines()).toEqual(
      expect.arrayContaining([
        `Workspace context ready — 0 saved key(s) available as {{workspace.<key>}}; this run's captures are saved under files/context/${runId}/.`,
        `Saved "headline" to workspace files/context/${runId}/headline.txt (9 chars).`,
        `Workspace context saved — 1 capture(s), 0 artifact(s), 0 new download(s) → files/context/${runId}/manifest.json`,
      ]),
    );

    // A new service over the same files: what the app has after a restart.
    vi.advanceTimersByTime(60_000);
    const later = await run(new WorkspaceFileService({ store, clock }), "plan_post", [
      step("post", "type", { text: "Today: {{workspace.headline}}" }),
      step("look", "read_workspace_file", { path: `context/${runId}/headline.txt`, storageKey: "again" }),
    ]);
    expect(later.lines()).toEqual(
      expect.arrayContaining([
        expect.stringContaining("Workspace context ready — 1 saved key(s) available as {{workspace.<key>}}"),
      ]),
    );
    expect(later.traces[0].steps[0].runtimeParams.text).toBe("Today: Rates cut");
    expect(later.lines()).toContain(`  → read 9 bytes from workspace files/context/${runId}/headline.txt → {{again}}`);
  });
});
