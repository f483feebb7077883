// @vitest-environment jsdom
import { act, cleanup, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { StrictMode } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { MultiWindowMissionPlan } from "../../../../plan/planTypes";
import type { EnhanceResult } from "../../../refine/planEnhancer";
import type { OptimizeResult, RefineResult } from "../../../refine/planRefiner";
import { samplePlan } from "../../../../testing/fakeWorkflowEngine";
import { ENHANCE_FAILED_TITLE, ENHANCING_TITLE, PLAN_KEPT_TEXT, createPlanRefineSlots } from "./refineSlots";

afterEach(cleanup);

const ORAE = { observe: ["o1"], reflect: [], act: ["a1"], evaluate: [] };

function withWait(duration: number): MultiWindowMissionPlan {
  const plan = samplePlan();
  plan.phases[0].steps.push({ id: "step_wait", action: "wait", params: { duration } });
  return plan;
}

const enhanceResult = (): EnhanceResult => ({
  enhancedPlan: { ...withWait(1000), goal: "enhanced" },
  highlights: ["Shorter wait"],
  expectedOutcomeChanges: [],
  oraeSummary: ORAE,
});

const refineResult = (): RefineResult => ({
  refinedPlan: withWait(500),
  highlights: ["Made the wait faster"],
  expectedOutcomeChanges: [],
  changedPhaseIds: [],
  changedStepIds: ["step_wait"],
});

function fakeServices() {
  return {
    enhancer: { enhance: vi.fn(async () => enhanceResult()) },
    refiner: {
      refine: vi.fn(async () => refineResult()),
      optimize: vi.fn(async (): Promise<OptimizeResult> => ({ ...refineResult(), oraeSummary: ORAE })),
      autoSuggestComment: vi.fn(async () => "Shorten the wait."),
    },
  };
}

describe("the Enhance slot", () => {
  function openEnhance(services = fakeServices()) {
    const slots = createPlanRefineSlots(services);
    const onSave = vi.fn();
    const onClose = vi.fn();
    const plan = withWait(3000);
    // Strict mode runs the opening effect twice: the model is still called once.
    render(
      <StrictMode>
        <slots.EnhanceDialog plan={plan} onSave={onSave} onClose={onClose} />
      </StrictMode>,
    );
    return { ...services, onSave, onClose, plan, user: userEvent.setup() };
  }

  it("enhances the plan once, previews the result and hands back the enhanced plan", async () => {
    let finish: (result: EnhanceResult) => void = () => {};
    const services = fakeServices();
    services.enhancer.enhance.mockImplementation(() => new Promise<EnhanceResult>((resolve) => (finish = resolve)));
    const { enhancer, onSave, plan, user } = openEnhance(services);
    expect(screen.getByRole("dialog", { name: ENHANCING_TITLE })).toBeTruthy();
    expect(enhancer.enhance).toHaveBeenCalledTimes(1);
    expect(enhancer.enhance).toHaveBeenCalledWith(plan);
    const result = enhanceResult();
    await act(async () => finish(result));
    expect(
      within(screen.getByRole("region", { name: "Enhancement highlights" })).getByText("Shorter wait"),
    ).toBeTruthy();
    await user.click(screen.getByRole("button", { name: "Save enhanced plan" }));
    expect(onSave).toHaveBeenCalledTimes(1);
    expect(onSave.mock.calls[0][0]).toEqual(result.enhancedPlan);
  });

  it("shows a failed enhancement, keeps the plan and closes", async () => {
    const services = fakeServices();
    services.enhancer.enhance.mockRejectedValue(new Error("Enhancement returned no plan object (Sorry)."));
    const { onSave, onClose, user } = openEnhance(services);
    const dialog = await screen.findByRole("dialog", { name: ENHANCE_FAILED_TITLE });
    expect(within(dialog).getByRole("alert").textContent).toBe("Enhancement returned no plan object (Sorry).");
    expect(within(dialog).getByText(PLAN_KEPT_TEXT)).toBeTruthy();
    await user.click(within(dialog).getByRole("button", { name: "OK" }));
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(onSave).not.toHaveBeenCalled();
  });

  it("Cancel while the model works closes without saving", async () => {
    const services = fakeServices();
    services.enhancer.enhance.mockImplementation(() => new Promise<EnhanceResult>(() => {}));
    const { onSave, onClose, user } = openEnhance(services);
    await user.click(screen.getByRole("button", { name: "Cancel" }));
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(onSave).not.toHaveBeenCalled();
  });
});

describe("the Refine slot", () => {
  function openRefine(services = fakeServices()) {
    const slots = createPlanRefineSlots(services);
    const onSave = vi.fn();
    const onClose = vi.fn();
    const plan = withWait(3000);
    render(
      <slots.RefineDialog
        plan={plan}
        selection={["phase:phase_open", "step:step_wait"]}
        onSave={onSave}
        onClose={onClose}
      />,
    );
    return { ...services, onSave, onClose, plan, user: userEvent.setup() };
  }

  it("refines the selection with the comment, previews the diff and hands back the plan as a Refinement", async () => {
    const { refiner, onSave, plan, user } = openRefine();
    await user.click(screen.getByRole("button", { name: "Remove Phase: Open report" }));
    await user.type(screen.getByRole("textbox"), "make waits faster");
    await user.click(screen.getByRole("button", { name: "Refine selection" }));
    expect(refiner.refine).toHaveBeenCalledWith(plan, ["step:step_wait"], "make waits faster");
    expect(screen.getByRole("dialog", { name: "Refined selection ready" })).toBeTruthy();
    expect(screen.getByTestId("diff-summary").textContent).toBe("1 step changed · ~2.5s of waits removed");
    await user.click(screen.getByRole("button", { name: "Save refined plan" }));
    expect(onSave).toHaveBeenCalledWith(refineResult().refinedPlan, "Refinement");
  });

  it("optimizes and hands back the plan as an Optimization", async () => {
    const { refiner, onSave, user } = openRefine();
    await user.click(screen.getByRole("button", { name: "Optimize (ORAE)" }));
    expect(refiner.optimize).toHaveBeenCalledWith(expect.anything(), ["phase:phase_open", "step:step_wait"], undefined);
    expect(screen.getByRole("dialog", { name: "Optimized selection ready" })).toBeTruthy();
    await user.click(screen.getByRole("button", { name: "Save optimized plan" }));
    expect(onSave).toHaveBeenCalledWith(refineResult().refinedPlan, "Optimization");
  });

  it.each([
    ["the dialog", async () => {}],
    [
      "the preview",
      async (user: ReturnType<typeof userEvent.setup>) => {
        await user.click(screen.getByRole("button", { name: "Optimize (ORAE)" }));
      },
    ],
  ])("Escape in %s closes without saving", async (_name, reach) => {
    const { onSave, onClose, user } = openRefine();
    await reach(user);
    await user.keyboard("{Escape}");
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(onSave).not.toHaveBeenCalled();
  });
});
