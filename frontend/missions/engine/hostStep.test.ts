import { describe, expect, it } from "vitest";
import type { ExecutionTarget } from "../../plan/planTypes";
import { isHostStep } from "./hostStep";

const workspace = (environmentId: string): ExecutionTarget => ({ kind: "environment", environmentId });

describe("isHostStep", () => {
  it.each([
    ["nothing named anywhere", undefined, undefined, undefined, true],
    ["a workspace plan", undefined, undefined, workspace("env_a"), false],
    ["a host step in a workspace plan", { kind: "host" }, undefined, workspace("env_a"), true],
    ["a host phase in a workspace plan", undefined, { kind: "host" }, workspace("env_a"), true],
    ["a workspace step in a host phase", workspace("env_b"), { kind: "host" }, undefined, false],
    ["a workspace without an id", undefined, workspace(" "), undefined, false],
  ] as const)("%s → %s", (_, step, phase, plan, expected) => {
    expect(
      isHostStep(
        { executionTarget: step as ExecutionTarget | undefined },
        { executionTarget: phase as ExecutionTarget | undefined },
        { defaultExecutionTarget: plan as ExecutionTarget | undefined },
      ),
    ).toBe(expected);
  });
});
