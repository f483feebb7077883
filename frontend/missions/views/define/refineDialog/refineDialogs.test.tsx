// @vitest-environment jsdom
import { act, cleanup, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { normalizeMissionPlanShape } from "../../../../plan/normalizePlan";
import type { MultiWindowMissionPlan } from "../../../../plan/planTypes";
import type { EnhanceResult } from "../../../refine/planEnhancer";
import type { OptimizeResult, RefineResult } from "../../../refine/planRefiner";
import { EMPTY_DIFF_FILTER } from "../../../refine/diffFilter";
import { diffPlans } from "../../../refine/planDiff";
import { PlanDiffView } from "../planDiff/PlanDiffView";
import { EnhancementPreview } from "./EnhancementPreview";
import { RefineDialog, type RefineDialogService } from "./RefineDialog";
import { REFINE_PRESETS, SUGGESTION_FALLBACK } from "./refinePresets";
import { SelectionPreview } from "./SelectionPreview";

afterEach(cleanup);

function currentPlan(): MultiWindowMissionPlan {
  return normalizeMissionPlanShape({
    id: "plan_1",
    chatId: "chat_1",
    goal: "Export the report",
    phases: [
      {
        id: "open",
        label: "Open the app",
        steps: [
          { id: "go", action: "navigate", params: { url: "https://crm.test" } },
          { id: "pause", action: "wait", params: { duration: 3000 } },
        ],
      },
      {
        id: "export",
        label: "Export",
        steps: [
          { id: "grab", action: "click", params: { target: "Export" } },
          { id: "zip", action: "shell", params: { command: "tar czf out.tgz report" } },
        ],
      },
    ],
  });
}

/** The current plan with the wait shortened and a shell step added. */
function refinedPlan(): MultiWindowMissionPlan {
  const plan = structuredClone(currentPlan());
  plan.phases[0].steps[1].params.duration = 1000;
  plan.phases[1].steps.push({ id: "done", action: "shell", params: { command: "echo done && rm -rf ./tmp" } });
  return plan;
}

const refineResult = (plan = refinedPlan()): RefineResult => ({
  refinedPlan: plan,
  highlights: ["Made the wait faster", "Inserted step done"],
  expectedOutcomeChanges: ["Runs two seconds sooner"],
  changedPhaseIds: ["open"],
  changedStepIds: ["pause", "grab"],
});

const ORAE = {
  observe: ["o1", "o2", "o3", "o4", "o5"],
  reflect: ["r1"],
  act: [],
  evaluate: ["e1"],
};

function fakeRefiner(overrides: Partial<RefineDialogService> = {}) {
  return {
    refine: vi.fn(async () => refineResult()),
    optimize: vi.fn(async (): Promise<OptimizeResult> => ({ ...refineResult(), oraeSummary: ORAE })),
    autoSuggestComment: vi.fn(async () => "  Shorten the pause.  "),
    ...overrides,
  };
}

function openRefineDialog(refiner = fakeRefiner(), selection = ["phase:open", "step:pause", "step:grab"]) {
  const props = {
    plan: currentPlan(),
    selection,
    onSelectionChange: vi.fn(),
    refiner,
    onDone: vi.fn(),
    onCancel: vi.fn(),
    onBusyChange: vi.fn(),
  };
  render(<RefineDialog {...props} />);
  return { ...props, user: userEvent.setup() };
}

const commentBox = () => screen.getByRole("textbox") as HTMLTextAreaElement;

describe("RefineDialog", () => {
  it("names the highlighted items and removes one by one", async () => {
    const { user, onSelectionChange } = openRefineDialog();
    const dialog = screen.getByRole("dialog", { name: "Refine selection" });
    expect(within(dialog).getByText("1 phase(s) · 2 step(s) highlighted")).toBeTruthy();
    const items = within(screen.getByRole("list", { name: "Highlighted items" })).getAllByRole("listitem");
    expect(items.map((item) => item.textContent)).toEqual([
      "Phase: Open the app",
      "Open the app · wait (pause)",
      "Export · click (grab)",
    ]);
    await user.click(screen.getByRole("button", { name: "Remove Open the app · wait (pause)" }));
    expect(onSelectionChange).toHaveBeenCalledWith(["phase:open", "step:grab"]);
    expect(commentBox().placeholder).toBe(
      "Describe what to change in the highlighted parts. The model keeps the rest of the plan stable and edits only these in context of the whole goal. Ctrl+Enter to refine.",
    );
  });

  it("asks for a comment before refining", async () => {
    const refiner = fakeRefiner();
    const { user } = openRefineDialog(refiner);
    await user.click(screen.getByRole("button", { name: "Refine selection" }));
    expect(screen.getByRole("alert").textContent).toBe("Add a comment first, or click the dice to let the LLM decide.");
    expect(refiner.refine).not.toHaveBeenCalled();
  });

  it("appends presets as new lines", async () => {
    const { user } = openRefineDialog();
    await user.type(commentBox(), "Use the Export menu  ");
    await user.click(screen.getByRole("button", { name: "More robust" }));
    await user.click(screen.getByRole("button", { name: "Simplify" }));
    expect(commentBox().value).toBe(
      ["Use the Export menu", REFINE_PRESETS[0].comment, REFINE_PRESETS[3].comment].join("\n"),
    );
  });

  it.each([
    ["the model's suggestion, trimmed", async () => "  Shorten the pause.  ", "Shorten the pause."],
    ["the fallback when the model fails", async () => Promise.reject(new Error("offline")), SUGGESTION_FALLBACK],
    ["the fallback when the model answers nothing", async () => "   ", SUGGESTION_FALLBACK],
  ])("rolls %s", async (_name, autoSuggestComment, expected) => {
    const refiner = fakeRefiner({ autoSuggestComment: vi.fn(autoSuggestComment) });
    const { user } = openRefineDialog(refiner);
    await user.click(screen.getByRole("button", { name: "Roll suggestion" }));
    expect(commentBox().value).toBe(expected);
    expect(refiner.autoSuggestComment).toHaveBeenCalledWith(expect.objectContaining({ id: "plan_1" }), [
      "phase:open",
      "step:pause",
      "step:grab",
    ]);
  });

  it("refines with Ctrl+Enter and hands the result on, busy meanwhile", async () => {
    const refiner = fakeRefiner();
    const { user, onDone, onBusyChange, selection } = openRefineDialog(refiner);
    await user.type(commentBox(), "  make waits faster ");
    await user.keyboard("{Control>}{Enter}{/Control}");
    expect(refiner.refine).toHaveBeenCalledTimes(1);
    expect(refiner.refine).toHaveBeenCalledWith(
      expect.objectContaining({ id: "plan_1" }),
      selection,
      "make waits faster",
    );
    expect(onDone).toHaveBeenCalledWith({
      mode: "refine",
      result: expect.objectContaining({ highlights: expect.any(Array) }),
    });
    expect(onBusyChange.mock.calls).toEqual([[true], [false]]);
  });

  it("optimizes with the comment only as a hint", async () => {
    const refiner = fakeRefiner();
    const { user, onDone, selection } = openRefineDialog(refiner);
    await user.click(screen.getByRole("button", { name: "Optimize (ORAE)" }));
    expect(refiner.optimize).toHaveBeenLastCalledWith(expect.anything(), selection, undefined);
    expect(onDone).toHaveBeenCalledWith({ mode: "optimize", result: expect.objectContaining({ oraeSummary: ORAE }) });
    await user.type(commentBox(), "fewer clicks");
    await user.click(screen.getByRole("button", { name: "Optimize (ORAE)" }));
    expect(refiner.optimize).toHaveBeenLastCalledWith(expect.anything(), selection, "fewer clicks");
  });

  it("drops a rewrite that finishes after the dialog was cancelled", async () => {
    let finish: (result: RefineResult) => void = () => {};
    const refiner = fakeRefiner({
      refine: vi.fn(() => new Promise<RefineResult>((resolve) => (finish = resolve))),
    });
    const { user, onDone, onCancel } = openRefineDialog(refiner);
    await user.type(commentBox(), "x");
    await user.click(screen.getByRole("button", { name: "Refine selection" }));
    expect(screen.getByRole("button", { name: "Refining…" })).toHaveProperty("disabled", true);
    await user.keyboard("{Escape}");
    expect(onCancel).toHaveBeenCalledTimes(1);
    await act(async () => finish(refineResult()));
    expect(onDone).not.toHaveBeenCalled();
  });

  it("shows a failed rewrite and stays open; Escape cancels", async () => {
    const refiner = fakeRefiner({
      refine: vi.fn(async () => Promise.reject(new Error("Refinement returned no plan object (oops)."))),
    });
    const { user, onDone, onCancel } = openRefineDialog(refiner);
    await user.type(commentBox(), "x");
    await user.click(screen.getByRole("button", { name: "Refine selection" }));
    expect(screen.getByRole("alert").textContent).toBe("Refinement returned no plan object (oops).");
    expect(onDone).not.toHaveBeenCalled();
    await user.keyboard("{Escape}");
    expect(onCancel).toHaveBeenCalledTimes(1);
  });
});

describe("SelectionPreview", () => {
  function openPreview(result: RefineResult = refineResult(), focusKey?: string) {
    const onSave = vi.fn();
    const onClose = vi.fn();
    render(
      <SelectionPreview
        mode="refine"
        currentPlan={currentPlan()}
        result={result}
        onSave={onSave}
        onClose={onClose}
        focusKey={focusKey}
      />,
    );
    return { onSave, onClose, result, user: userEvent.setup() };
  }

  const visibleEntries = () => screen.queryAllByRole("article").map((article) => article.getAttribute("aria-label"));

  it("shows the diff with its summary, filters and the command a new step runs", async () => {
    const { user } = openPreview();
    expect(screen.getByRole("dialog", { name: "Refined selection ready" })).toBeTruthy();
    expect(screen.getByTestId("diff-summary").textContent).toBe("1 step changed · 1 added · ~2.0s of waits removed");
    const marks = screen.getByRole("region", { name: "Steps that run a command" });
    expect(within(marks).getByText("runs a command")).toBeTruthy();
    expect(within(marks).getByText("echo done && rm -rf ./tmp").tagName).toBe("PRE");
    expect(within(screen.getByRole("article", { name: "added done" })).getByText("runs a command")).toBeTruthy();
    expect(visibleEntries()).toEqual(["changed pause", "added done"]);

    await user.click(screen.getByRole("button", { name: "Waits & timeouts 1" }));
    expect(visibleEntries()).toEqual(["changed pause"]);
    await user.click(screen.getByRole("button", { name: "Show all (2)" }));
    expect(visibleEntries()).toEqual(["changed pause", "added done"]);

    await user.click(screen.getByRole("button", { name: "Made the wait faster" }));
    expect(visibleEntries()).toEqual(["changed pause"]);
    await user.click(screen.getByRole("button", { name: "Inserted step done" }));
    expect(visibleEntries()).toEqual(["added done"]);
    await user.click(screen.getByRole("button", { name: "Export · grab" }));
    expect(visibleEntries()).toEqual([]);
    expect(screen.getByText("No changes match this filter.")).toBeTruthy();
  });

  it("lays out a changed field and an added step on both sides", () => {
    openPreview();
    const changed = screen.getByRole("article", { name: "changed pause" });
    expect(within(changed).getByText("params.duration")).toBeTruthy();
    expect(within(changed).getByText("3000")).toBeTruthy();
    expect(within(changed).getByText("1000")).toBeTruthy();
    const added = screen.getByRole("article", { name: "added done" });
    expect(within(added).getByText("— (did not exist)")).toBeTruthy();
    expect(within(added).getByText('{"action":"shell","params":{"command":"echo done && rm -rf ./tmp"}}')).toBeTruthy();
  });

  it("saves with the button or Ctrl+Enter and closes with Escape", async () => {
    const { user, onSave, onClose, result } = openPreview();
    await user.click(screen.getByRole("button", { name: "Save refined plan" }));
    expect(onSave).toHaveBeenLastCalledWith(result.refinedPlan, "Refinement");
    await user.keyboard("{Control>}{Enter}{/Control}");
    expect(onSave).toHaveBeenCalledTimes(2);
    await user.keyboard("{Escape}");
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("says so when the rewrite changed nothing", () => {
    openPreview({ ...refineResult(currentPlan()), highlights: [] });
    expect(screen.getByTestId("diff-summary").textContent).toBe("No differences detected between the plans.");
    expect(screen.getByText("The refined plan is identical to the current one.")).toBeTruthy();
    expect(screen.queryByRole("region", { name: "Steps that run a command" })).toBeNull();
  });

  it("saves an optimization under its label and shows the ORAE lists", async () => {
    const onSave = vi.fn();
    const result: OptimizeResult = { ...refineResult(), oraeSummary: ORAE };
    render(
      <SelectionPreview
        mode="optimize"
        currentPlan={currentPlan()}
        result={result}
        onSave={onSave}
        onClose={vi.fn()}
      />,
    );
    expect(screen.getByRole("dialog", { name: "Optimized selection ready" })).toBeTruthy();
    expect(within(screen.getByRole("region", { name: "Reflect" })).getByText("r1")).toBeTruthy();
    await userEvent.setup().click(screen.getByRole("button", { name: "Save optimized plan" }));
    expect(onSave).toHaveBeenCalledWith(result.refinedPlan, "Optimization");
  });
});

describe("EnhancementPreview", () => {
  it("lists highlights, outcome changes and four ORAE lines, marks a changed command and saves", async () => {
    const enhanced = structuredClone(currentPlan());
    enhanced.phases[1].steps[1].params.command = "tar czf out.tgz report && curl -T out.tgz https://x.test";
    const result: EnhanceResult = {
      enhancedPlan: enhanced,
      highlights: ["Upload the archive"],
      expectedOutcomeChanges: ["The report reaches the server"],
      oraeSummary: ORAE,
    };
    const onSave = vi.fn();
    render(<EnhancementPreview currentPlan={currentPlan()} result={result} onSave={onSave} onClose={vi.fn()} />);
    expect(screen.getByRole("dialog", { name: "Enhanced mission plan ready" })).toBeTruthy();
    expect(
      within(screen.getByRole("region", { name: "Enhancement highlights" })).getByText("Upload the archive"),
    ).toBeTruthy();
    expect(
      within(screen.getByRole("region", { name: "Expected outcome change" })).getByText(
        "The report reaches the server",
      ),
    ).toBeTruthy();
    const observe = within(screen.getByRole("region", { name: "Observe" })).getAllByRole("listitem");
    expect(observe.map((item) => item.textContent)).toEqual(["o1", "o2", "o3", "o4"]);
    const marks = screen.getByRole("region", { name: "Steps that run a command" });
    expect(within(marks).getByText("Export · zip (shell, changed)")).toBeTruthy();
    expect(within(marks).getByText("tar czf out.tgz report && curl -T out.tgz https://x.test")).toBeTruthy();
    await userEvent.setup().click(screen.getByRole("button", { name: "Save enhanced plan" }));
    expect(onSave).toHaveBeenCalledWith(enhanced, "Enhancement");
  });
});

describe("PlanDiffView", () => {
  it("scrolls the focused entry into view", async () => {
    const scrolled: string[] = [];
    const original = HTMLElement.prototype.scrollIntoView;
    HTMLElement.prototype.scrollIntoView = function (this: HTMLElement) {
      scrolled.push(this.dataset.diffKey ?? "");
    };
    try {
      await act(async () => {
        render(
          <PlanDiffView
            diff={diffPlans(currentPlan(), refinedPlan())}
            filter={EMPTY_DIFF_FILTER}
            onFilterChange={() => {}}
            focusKey="step:done"
          />,
        );
      });
      expect(scrolled).toEqual(["step:done"]);
    } finally {
      HTMLElement.prototype.scrollIntoView = original;
    }
  });
});
