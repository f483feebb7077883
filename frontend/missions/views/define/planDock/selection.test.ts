import { describe, expect, it } from "vitest";
import { samplePlan } from "../../../../testing/fakeWorkflowEngine";
import { allSelectionKeys } from "../../../refine/selection";
import { EMPTY_SELECTION, dragOver, orderedSelection, pressItem, release } from "./selection";

const order = allSelectionKeys(samplePlan());

describe("selection mode", () => {
  it("keys every phase followed by its steps", () => {
    expect(order).toEqual([
      "phase:phase_open",
      "step:step_nav",
      "step:step_click",
      "phase:phase_save",
      "step:step_save",
    ]);
  });

  it("a drag from a toggled-off item removes the range from the earlier selection", () => {
    let state = pressItem(EMPTY_SELECTION, "phase:phase_open", false);
    state = release(dragOver(state, "step:step_save", order));
    expect(orderedSelection(state.selected, order)).toEqual(order);
    state = pressItem(state, "step:step_click", true);
    state = release(dragOver(state, "phase:phase_save", order));
    expect(orderedSelection(state.selected, order)).toEqual(["phase:phase_open", "step:step_nav", "step:step_save"]);
  });

  it("dragging back over the anchor shrinks the range to it; moves after release do nothing", () => {
    let state = pressItem(EMPTY_SELECTION, "step:step_click", false);
    state = dragOver(state, "step:step_save", order);
    state = dragOver(state, "step:step_nav", order);
    expect(orderedSelection(state.selected, order)).toEqual(["step:step_nav", "step:step_click"]);
    state = release(state);
    expect(dragOver(state, "step:step_save", order)).toBe(state);
  });
});
