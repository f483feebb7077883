import { describe, expect, it } from "vitest";
import { methodsKit } from "../../testing/bridgeMethodsKit";

describe("records of earlier runs", () => {
  it("previews vault values and names the plan goal of a value's source", async () => {
    const kit = methodsKit();
    const entry = {
      key: "report",
      value: "y".repeat(250),
      updatedAt: 9,
      runPlanId: "plan_9",
      history: [{ value: "old", ts: 3, runPlanId: "plan_8" }],
    };
    kit.deps.vault = { list: () => [entry], get: (key) => (key === "report" ? entry : undefined) };
    kit.deps.journal = { list: () => [{ planId: "plan_9", goal: "Fetch the report" }] as never };
    expect((await kit.call("vault.list")).result).toEqual({
      count: 1,
      entries: [
        {
          key: "report",
          preview: `${"y".repeat(200)}…`,
          chars: 250,
          captureKind: null,
          updatedAt: 9,
          runPlanId: "plan_9",
        },
      ],
    });
    expect((await kit.call("vault.get", { key: "report" })).result).toMatchObject({
      planGoal: "Fetch the report",
      history: [{ ts: 3, chars: 3, runPlanId: "plan_8" }],
    });
  });

  it.each<[string, Record<string, unknown>, string, string]>([
    ["vault.get", { key: "nope" }, "not_found", 'No vault key "nope"'],
    ["vault.get", {}, "invalid_params", "key is required"],
    ["runs.show", { runId: "run_x" }, "not_found", "No finished run for run_x"],
    ["runs.show", {}, "invalid_params", "runId or planId is required"],
    ["run.wait", { until: "forever" }, "invalid_params", "until must be terminal | approval | settled | change"],
  ])("%s %j → %s", async (method, params, code, message) => {
    const kit = methodsKit();
    expect((await kit.call(method, params)).error).toMatchObject({ message, data: { code } });
  });
});
