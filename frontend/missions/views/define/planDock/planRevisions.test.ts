import { describe, expect, it } from "vitest";
import { samplePlan } from "../../../../testing/fakeWorkflowEngine";
import { PlanRevisions } from "./planRevisions";

const version = (n: number) => ({ ...samplePlan(), goal: `v${n}` });

describe("plan revisions", () => {
  it("keep copies, so a later change of the current plan does not reach an entry", () => {
    const revisions = new PlanRevisions(() => 0);
    const current = version(1);
    revisions.commit(current, version(2), "Edit");
    current.goal = "changed in place";
    expect(revisions.undo(version(2))?.plan.goal).toBe("v1");
  });

  it("a new commit after an undo clears the redo stack; redo restores the undone label", () => {
    const revisions = new PlanRevisions(() => 0);
    revisions.commit(version(1), version(2), "Refinement");
    expect(revisions.undo(version(2))?.notice).toBe("Undid Refinement. Redo is available.");
    expect(revisions.redo(version(1))?.plan.goal).toBe("v2");
    expect(revisions.undo(version(2))?.notice).toBe("Undid Refinement. Redo is available.");
    revisions.commit(version(1), version(3), "Enhancement");
    expect(revisions.canRedo()).toBe(false);
    expect(revisions.undoEntries().map((entry) => entry.label)).toEqual(["Enhancement"]);
  });

  it("drop the oldest of 13 undo entries", () => {
    const revisions = new PlanRevisions(() => 0);
    for (let i = 0; i < 13; i++) revisions.commit(version(i), version(i + 1), `Edit ${i}`);
    expect(revisions.undoEntries()).toHaveLength(12);
    expect(revisions.undoEntries()[0].plan.goal).toBe("v1");
  });
});
