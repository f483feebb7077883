import { describe, expect, it } from "vitest";
import type { MultiWindowMissionPlan } from "../../../../plan/planTypes";
import { samplePlan } from "../../../../testing/fakeWorkflowEngine";
import {
  type EditResult,
  addParam,
  addPhase,
  changeAction,
  duplicatePhase,
  duplicateStep,
  moveStep,
  newParamValue,
  setParam,
} from "./planEdits";
import { type IdSource, newId } from "./planIds";

// Random draws that repeat, so an id collision is forced where a test wants one.
function ids(randoms: number[], now = 1_700_000_000_000): IdSource {
  let i = 0;
  return { now: () => now, random: () => randoms[i++ % randoms.length] };
}

function applied(result: EditResult): { plan: MultiWindowMissionPlan; label: string } {
  if (!result.ok) throw new Error(result.notice);
  return result;
}

describe("plan editor edits", () => {
  it("never change the plan they are given", () => {
    const plan = samplePlan();
    const before = structuredClone(plan);
    applied(changeAction(plan, { phase: 0, step: 1 }, "wait"));
    applied(addPhase(plan, 0));
    applied(setParam(plan, { phase: 0, step: 0 }, "url", "https://x.test"));
    expect(plan).toEqual(before);
  });

  it.each([
    [
      "wait_for",
      {
        target: "Totals",
        postcondition: { kind: "window_title_contains", expected: "", stability: "high" },
        timeoutMs: 10000,
      },
    ],
    ["host_bridge", { target: "Totals", capability: "host_file_read", resourceId: "" }],
    ["drag", { target: "Totals" }],
  ])("changing click to %s keeps the params and adds missing defaults", (action, params) => {
    const { plan, label } = applied(changeAction(samplePlan(), { phase: 0, step: 1 }, action));
    expect(plan.phases[0].steps[1].params).toEqual(params);
    expect(label).toBe(`Change action to ${action}`);
  });

  it.each([
    ["timeoutMs", 0],
    ["delay", 0],
    ["amount", 0],
    ["settleMs", 0],
    ["selector", ""],
    ["duration", 0],
  ])("a new param %s starts at %j", (key, value) => {
    expect(newParamValue(key)).toBe(value);
    expect(applied(addParam(samplePlan(), { phase: 0, step: 0 }, key)).plan.phases[0].steps[0].params[key]).toBe(value);
  });

  it("adding a param the step has is refused", () => {
    expect(addParam(samplePlan(), { phase: 0, step: 0 }, "url")).toEqual({
      ok: false,
      notice: "The step already has url.",
    });
  });

  it("a new phase inherits the phase's target application, policy and execution target and holds one wait", () => {
    const source = samplePlan();
    source.phases[1].executionTarget = { kind: "environment", environmentId: "env_1" };
    const { plan, label } = applied(addPhase(source, 1, ids([0.5])));
    expect(label).toBe("Add phase");
    expect(plan.phases[2]).toMatchObject({
      label: "New phase 3",
      targetApplication: { type: "any_matching", value: "any" },
      failurePolicy: "ask_user",
      executionTarget: { kind: "environment", environmentId: "env_1" },
      steps: [{ action: "wait", params: { duration: 1000 } }],
    });
    expect(plan.phases[2].id).toMatch(/^phase_[0-9a-z]+_[0-9a-z]{4}$/);
    expect(plan.phases[2].steps[0].id).toMatch(/^step_/);
  });

  it("a duplicated phase gets new phase and step ids and the label (copy)", () => {
    const { plan } = applied(duplicatePhase(samplePlan(), 0));
    const [original, copy] = plan.phases;
    expect(copy.label).toBe("Open report (copy)");
    expect(copy.id).not.toBe(original.id);
    const allIds = plan.phases.flatMap((phase) => [phase.id, ...phase.steps.map((step) => step.id)]);
    expect(new Set(allIds).size).toBe(allIds.length);
    expect(copy.steps.map((step) => step.params)).toEqual(original.steps.map((step) => step.params));
  });

  it("a duplicated step sits right below its original", () => {
    const { plan } = applied(duplicateStep(samplePlan(), { phase: 0, step: 0 }));
    expect(plan.phases[0].steps.map((step) => step.action)).toEqual(["navigate", "navigate", "click"]);
  });

  it("steps move within their phase and not past either end", () => {
    expect(applied(moveStep(samplePlan(), { phase: 0, step: 0 }, 1)).plan.phases[0].steps.map((s) => s.id)).toEqual([
      "step_click",
      "step_nav",
    ]);
    expect(moveStep(samplePlan(), { phase: 0, step: 0 }, -1).ok).toBe(false);
    expect(moveStep(samplePlan(), { phase: 0, step: 1 }, 1).ok).toBe(false);
  });

  it("new ids are drawn again while the plan holds them", () => {
    const source = ids([0, 0, 0, 0, 0.5]);
    const taken = new Set<string>();
    const first = newId("rec_", taken, source);
    const second = newId("rec_", taken, source);
    expect(first).toBe(`rec_${(1_700_000_000_000).toString(36)}_0000`);
    expect(second).not.toBe(first);
    expect(taken).toEqual(new Set([first, second]));
  });
});
