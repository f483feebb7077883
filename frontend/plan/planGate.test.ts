import { describe, expect, it } from "vitest";
import { normalizeMissionPlanShape } from "./normalizePlan";
import { assertPlanRunnable, carryExecutionTargets, planJsonForPrompt } from "./planGate";
import type { MultiWindowMissionPlan } from "./planTypes";

const wsNoId = { kind: "workspace" };

describe("assertPlanRunnable", () => {
  it.each<[unknown, string | undefined]>([
    [{ phases: [] }, "Mission planner returned an empty plan (0 phase(s), 0 step(s) — nothing would run)."],
    [
      { phases: [{ steps: [] }, {}] },
      "Mission planner returned an empty plan (2 phase(s), 0 step(s) — nothing would run).",
    ],
    [{}, "Mission planner returned an empty plan (0 phase(s), 0 step(s) — nothing would run)."],
    [
      { phases: [{ outputCapture: { method: "page_text", format: "text", storageKey: "total" }, steps: [] }] },
      "Mission planner returned an empty plan (1 phase(s), 0 step(s) — nothing would run).",
    ],
    // A capture-only phase (what deleting a phase's last step leaves) beside a phase with steps runs.
    [
      {
        phases: [
          { label: "Open", steps: [{ action: "navigate", params: { url: "https://example.com" } }] },
          { label: "Read", outputCapture: { method: "page_text", format: "text", storageKey: "total" }, steps: [] },
        ],
      },
      undefined,
    ],
    [{ phases: [{ label: "Open", steps: [{}] }, { label: "Empty", steps: [] }, { label: "Bare" }] }, undefined],
    [
      { defaultExecutionTarget: { kind: "WorkSpace" }, phases: [{ steps: [{}] }] },
      "missing_environment_target: Mission planner targets a Private Workspace but names no workspace id (plan default). " +
        "The plan was rejected rather than silently run on your desktop.",
    ],
    [
      {
        defaultExecutionTarget: wsNoId,
        phases: [
          { executionTarget: wsNoId, steps: [{}, { executionTarget: wsNoId }] },
          { executionTarget: { kind: "environment", environmentId: " " }, steps: [{ executionTarget: wsNoId }] },
        ],
      },
      "missing_environment_target: Mission planner targets a Private Workspace but names no workspace id " +
        "(plan default, phase 1, phase 1 step 2, phase 2). The plan was rejected rather than silently run on your desktop.",
    ],
    [{ defaultExecutionTarget: { kind: "environment", environmentId: "env_1" }, phases: [{ steps: [{}] }] }, undefined],
    [{ phases: [{ executionTarget: { kind: "host" }, steps: [{}] }] }, undefined],
  ])("%j", (plan, message) => {
    const run = () => assertPlanRunnable(plan, "Mission planner");
    if (message === undefined) expect(run).not.toThrow();
    else expect(run).toThrow(new Error(message));
  });
});

describe("carryExecutionTargets", () => {
  const env = (id: string) => ({ kind: "environment" as const, environmentId: id });

  it("takes over dropped targets by phase and step id, and never overrides the new plan's own", () => {
    const previous = normalizeMissionPlanShape({
      id: "p",
      defaultExecutionTarget: env("ws"),
      phases: [
        {
          id: "a",
          executionTarget: env("a"),
          steps: [
            { id: "s1", executionTarget: env("s1") },
            { id: "s2", executionTarget: env("s2") },
          ],
        },
        { id: "b", executionTarget: env("b"), steps: [] },
      ],
    });
    const next = normalizeMissionPlanShape({
      id: "p",
      phases: [
        // Step s1 moved into another phase; matched across the whole plan.
        { id: "b", steps: [{ id: "s1" }] },
        {
          id: "a",
          executionTarget: { kind: "host" },
          steps: [{ id: "s2", executionTarget: env("mine") }, { id: "s3" }],
        },
        { id: "c", steps: [] },
      ],
    });
    const result = carryExecutionTargets(previous, next);
    expect(result).toBe(next);
    expect(next.defaultExecutionTarget).toEqual(env("ws"));
    expect(next.phases.map((p) => p.executionTarget)).toEqual([env("b"), { kind: "host" }, undefined]);
    expect(next.phases.flatMap((p) => p.steps.map((s) => s.executionTarget))).toEqual([
      env("s1"),
      env("mine"),
      undefined,
    ]);
    // Copies, not shared records: editing the new plan leaves the old one alone.
    (next.defaultExecutionTarget as { environmentId: string }).environmentId = "changed";
    expect(previous.defaultExecutionTarget).toEqual(env("ws"));
  });

  it("keeps the new default when both have one", () => {
    const previous = { defaultExecutionTarget: env("old"), phases: [] } as unknown as MultiWindowMissionPlan;
    const next = { defaultExecutionTarget: { kind: "host" }, phases: [] } as unknown as MultiWindowMissionPlan;
    expect(carryExecutionTargets(previous, next).defaultExecutionTarget).toEqual({ kind: "host" });
  });
});

describe("planJsonForPrompt", () => {
  const overhead = JSON.stringify({ goal: "" }, null, 2).length;
  it.each([
    [24000 - overhead, true],
    [24000 - overhead + 1, false],
  ])("goal of %i characters is pretty: %s", (length, pretty) => {
    const plan = { goal: "g".repeat(length) };
    const text = planJsonForPrompt(plan);
    expect(text.startsWith("{\n  ")).toBe(pretty);
    expect(text === (pretty ? JSON.stringify(plan, null, 2) : JSON.stringify(plan))).toBe(true);
    if (pretty) expect(text.length).toBe(24000);
  });
});
