import { describe, expect, it } from "vitest";
import { samplePlan } from "../../testing/fakeWorkflowEngine";
import { candidatePlan, stoppedSessionFor } from "./candidateActions";
import { dryRunNotice, dryRunPassed } from "./candidateActionTexts";
import { candidate } from "./panel.testkit";

describe("the compiled plan Tailor keeps", () => {
  it("marks the plan as the candidate's and binds window steps to the bound surface, leaving artifacts alone", () => {
    const bound = candidate("cand_1", {
      suggestedCadence: "monthly",
      surfaces: [{ id: "surf_erp", label: "The ERP window", kind: "app", boundWindowId: "native_7" }],
    });
    const plan = candidatePlan(samplePlan(), bound);
    expect(plan.metadata).toEqual({ tailorCandidateId: "cand_1", suggestedCadence: "monthly", source: "tailor" });
    const windows = plan.phases.flatMap((phase) => phase.steps.map((step) => [step.action, step.params.windowId]));
    expect(windows).toEqual([
      ["navigate", "native_7"],
      ["click", "native_7"],
      ["save_artifact", undefined],
    ]);
  });

  it("adds no cadence the candidate does not have", () => {
    expect(candidatePlan(samplePlan(), candidate("c")).metadata).toEqual({ tailorCandidateId: "c", source: "tailor" });
  });

  it("stands in for a finished Live Mode session with the goal text as the one command", () => {
    expect(stoppedSessionFor(candidate("c", { goalText: "Close the month." }), 42)).toEqual({
      id: "live_tailor_c_42",
      startedAt: 42,
      messages: [{ role: "user", content: "Close the month." }],
    });
  });
});

describe("the dry run's notice", () => {
  it.each([
    [3, 3, true, "Dry run passed — every step resolves."],
    [2, 3, false, "Dry run: 2/3 steps resolvable."],
    [0, 0, false, "Dry run: 0/0 steps resolvable."],
  ])("%i of %i resolvable", (resolvableSteps, totalRunnableSteps, passed, notice) => {
    expect(dryRunPassed({ resolvableSteps, totalRunnableSteps })).toBe(passed);
    expect(dryRunNotice({ resolvableSteps, totalRunnableSteps })).toBe(notice);
  });
});
