// @vitest-environment jsdom
import { CompileActivity } from "../compileActivity";
import { act, cleanup, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { browserTimers } from "../../../../common/clock";
import type { MultiWindowMissionPlan } from "../../../../plan/planTypes";
import type { WorkflowEngineState } from "../../../../plan/run";
import { type FakeEngine, fakeEngine, samplePlan } from "../../../../testing/fakeWorkflowEngine";
import { fakeDesktopWindows } from "../../../../testing/fakeDesktopWindows";
import type { MissionViewServices, PlanRefineSlots } from "../missionViewServices";
import { RunWaitService } from "../../../../plan/runWaitService";
import { PlanRefiner } from "../../../refine/planRefiner";
import { readLlmJson } from "../../../../models/parseLlmJson";
import { ScriptedModel } from "../../../../testing/scriptedModel";
import { createPlanRefineSlots } from "../refineDialog/refineSlots";
import { PlanDockHarness } from "../../../../testing/planDockHarness";
import { buildReadinessManifest } from "../../../readiness/readinessManifest";
import { TRACKED_HINT, UNTRACKED_INPUT_HINT } from "./fixWindows";
import { PLAN_KEPT_IN_HISTORY } from "../compileRoad";

afterEach(cleanup);

function setup(
  state: Partial<WorkflowEngineState> = {},
  missions?: MissionViewServices,
  desktop?: ReturnType<typeof fakeDesktopWindows>,
) {
  const fake = fakeEngine({ plan: samplePlan(), ...state });
  const user = userEvent.setup();
  render(<PlanDockHarness fake={fake} missions={missions} desktop={desktop} />);
  return { fake, user };
}

const lastAdopted = (fake: FakeEngine): MultiWindowMissionPlan => fake.engine.adoptPlanRevision.mock.lastCall![0];
const notice = () => screen.getAllByRole("status").map((node) => node.textContent);
const controls = () => within(screen.getByRole("group", { name: "Run controls" }));

describe("plan dock run controls", () => {
  it.each([
    ["idle", {}, ["Start"]],
    ["running", {}, ["Skip phase", "Pause", "Stop"]],
    ["paused", {}, ["Resume", "Skip phase", "Stop"]],
    ["approval_needed", { pauseKind: "phase_gate" }, ["Skip phase", "Stop"]],
    ["failed", {}, ["Retry step", "Skip step", "Skip phase", "Run again", "Reset"]],
    ["completed", {}, ["Run again", "Reset"]],
  ] as const)("shows the controls of %s", (status, extra, labels) => {
    setup({ status, ...extra });
    expect(
      controls()
        .getAllByRole("button")
        .map((button) => button.textContent),
    ).toEqual(labels);
  });

  it.each(["idle", "completed", "failed"] as const)(
    "while a compile is under way, a %s plan's Start and Run again are disabled and say why",
    async (status) => {
      const compileActivity = new CompileActivity();
      compileActivity.set(true);
      setup({ status }, { compileActivity });
      const fresh = controls()
        .getAllByRole("button")
        .filter((button) => ["Start", "Run again"].includes(button.textContent ?? ""));
      expect(fresh.map((button) => [button.hasAttribute("disabled"), button.title])).toEqual(
        fresh.map(() => [true, "A compile is under way."]),
      );
      act(() => compileActivity.set(false));
      expect(fresh.every((button) => !button.hasAttribute("disabled"))).toBe(true);
    },
  );

  it("a bridge request leaves only Stop among the run controls", () => {
    const pendingBridge = {
      stepId: "s",
      environmentId: "e",
      environmentName: "Work",
      capability: "host_file_read",
      resourceId: "/r",
      access: "read" as const,
    };
    setup({ status: "approval_needed", pauseKind: "host_bridge", pendingBridge });
    expect(
      controls()
        .getAllByRole("button")
        .map((button) => button.textContent),
    ).toEqual(["Stop"]);
  });

  it.each([
    ["idle", "Start", "start"],
    ["running", "Pause", "pause"],
    ["running", "Skip phase", "skipCurrentPhase"],
    ["paused", "Resume", "start"],
    ["failed", "Retry step", "retryFailedStep"],
    ["failed", "Skip step", "skipFailedStepAndContinue"],
    ["failed", "Run again", "start"],
    ["completed", "Reset", "stop"],
    ["running", "Stop", "stop"],
  ] as const)("in %s, %s calls %s", async (status, label, method) => {
    const { fake, user } = setup({ status });
    await user.click(controls().getByRole("button", { name: label }));
    expect(fake.engine[method]).toHaveBeenCalledTimes(1);
  });
});

describe("plan dock approval cards", () => {
  const bridge = {
    stepId: "step_read",
    environmentId: "env_1",
    environmentName: "Research space",
    capability: "host_file_read",
    resourceId: "C:\\Reports\\q3.xlsx",
    access: "read" as const,
    reason: "Read the sheet",
  };
  const dialog = {
    stepId: "step_click",
    title: "Save As",
    kind: "in_window",
    note: "Unsaved changes",
    controls: ["Save", "Cancel"],
    windowId: "native_5",
  };
  type Call = [keyof FakeEngine["engine"], unknown[]];
  it.each<[string, Partial<WorkflowEngineState>, string, Call]>([
    [
      "host_bridge",
      { pauseKind: "host_bridge", pendingBridge: bridge },
      "Allow once",
      ["approve", [{ bridgeDuration: "once" }]],
    ],
    [
      "host_bridge",
      { pauseKind: "host_bridge", pendingBridge: bridge },
      "Allow for this mission",
      ["approve", [{ bridgeDuration: "mission" }]],
    ],
    [
      "host_bridge",
      { pauseKind: "host_bridge", pendingBridge: bridge },
      "Always allow",
      ["approve", [{ bridgeDuration: "persistent" }]],
    ],
    ["host_bridge", { pauseKind: "host_bridge", pendingBridge: bridge }, "Deny", ["denyBridge", []]],
    ["dialog", { pauseKind: "dialog", pendingDialog: dialog }, "Retry step", ["retryFailedStep", []]],
    ["dialog", { pauseKind: "dialog", pendingDialog: dialog }, "Skip step & continue", ["approve", []]],
    ["step_failure", { pauseKind: "step_failure" }, "Skip phase", ["skipCurrentPhase", []]],
    ["credential_takeover", { pauseKind: "credential_takeover" }, "Cancel", ["stop", []]],
    ["phase_gate", { pauseKind: "phase_gate" }, "Approve & run phase", ["approve", []]],
    ["phase_gate", { pauseKind: "phase_gate" }, "Cancel", ["stop", []]],
  ])("%s: %s calls the engine", async (_kind, state, label, [method, args]) => {
    const { fake, user } = setup({ status: "approval_needed", ...state });
    await user.click(within(screen.getByRole("alertdialog")).getByRole("button", { name: label }));
    expect(fake.engine[method]).toHaveBeenCalledTimes(1);
    expect(fake.engine[method]).toHaveBeenCalledWith(...args);
  });

  it.each([
    [
      { pauseKind: "host_bridge", pendingBridge: bridge },
      "Research space needs a host resource",
      ["Read the sheet", "Resource: C:\\Reports\\q3.xlsx", "Requested access: host file read (read)"],
    ],
    [
      { pauseKind: "dialog", pendingDialog: dialog },
      "A dialog is in the way",
      ["Save As", "in-window modal", "Unsaved changes", "Visible controls: Save, Cancel"],
    ],
    [{ pauseKind: "step_failure" }, "Approval Required", ["A step failed (ask_user policy)."]],
    [{ pauseKind: "phase_gate" }, "Approval Required", ["This phase performs a consequential action"]],
  ] as const)("shows the card's texts (%#)", (state, title, texts) => {
    setup({ status: "approval_needed", ...state });
    const card = screen.getByRole("alertdialog");
    expect(within(card).getByRole("heading").textContent).toContain(title);
    for (const text of texts) expect(card.textContent).toContain(text);
  });

  it("brings a new pause's card into view, since the dock may be following the run further down", () => {
    // jsdom has no layout, so the test gives elements the call and records who made it.
    const seen: Element[] = [];
    Element.prototype.scrollIntoView = function (this: Element) {
      seen.push(this);
    };
    try {
      setup({
        status: "approval_needed",
        pauseKind: "shell_command",
        pendingCommand: { stepId: "step_shell", action: "shell", command: "echo done" },
      });
      // The running step sits below the card; following it must not push the card out again.
      expect(seen.at(-1)).toBe(screen.getByRole("alertdialog", { name: "Run this command?" }));
    } finally {
      delete (Element.prototype as Partial<Element>).scrollIntoView;
    }
  });

  it("the command card shows the exact command, and Run command approves once", async () => {
    const command = 'echo "done" && del /q C:\\Temp\\*.tmp\n  | findstr <x> & exit 0';
    const { fake, user } = setup({
      status: "approval_needed",
      pauseKind: "shell_command",
      pendingCommand: { stepId: "step_shell", action: "shell", command },
    });
    const card = screen.getByRole("alertdialog", { name: "Run this command?" });
    expect(card.textContent).toContain("step_shell");
    expect(within(card).getByLabelText("Command").textContent).toBe(command);
    await user.click(within(card).getByRole("button", { name: "Run command" }));
    expect(fake.engine.approve).toHaveBeenCalledTimes(1);
    expect(fake.engine.approve).toHaveBeenCalledWith();
    await user.click(within(card).getByRole("button", { name: "Skip step" }));
    expect(fake.engine.skipFailedStepAndContinue).toHaveBeenCalledTimes(1);
    await user.click(within(card).getByRole("button", { name: "Cancel" }));
    expect(fake.engine.stop).toHaveBeenCalledTimes(1);
  });

  it("the Auto approve toggle reads the exact text, and the note that commands and host access wait stands apart", () => {
    setup();
    const text = "Automatically approve mission approval gates and ask_user failure prompts while this is enabled.";
    expect(screen.getByLabelText("Auto approve").closest("label")!.title).toBe(text);
    expect(screen.getByText(text).tagName).toBe("P");
    expect(screen.getByText("Commands and host access always wait for you.").tagName).toBe("P");
  });
});

describe("plan dock after a run", () => {
  const failedTrace = {
    phaseId: "phase_read",
    stepId: "step_click",
    action: "click",
    runtimeParams: {},
    attempts: 1,
    success: false,
    elapsedMs: 5,
  };

  it("Reset clears the last run's results and the steps' failed badges until the next run", async () => {
    const runResults = ({ runId }: { runId: string }) => <p>{`Results of ${runId}`}</p>;
    const { fake, user } = setup({ status: "failed", runId: "run_1", trace: [failedTrace] }, { runResults });
    expect(screen.getByText("Results of run_1")).toBeTruthy();
    expect(screen.getAllByText("failed", { selector: "[data-badge]" })).toHaveLength(1);
    fake.engine.stop.mockImplementation(() => fake.set({ status: "idle" }));
    await user.click(controls().getByRole("button", { name: "Reset" }));
    expect(fake.engine.stop).toHaveBeenCalledTimes(1);
    expect(screen.queryByText("Results of run_1")).toBeNull();
    expect(screen.queryAllByText("failed", { selector: "[data-badge]" })).toEqual([]);
    act(() => fake.set({ status: "failed", runId: "run_2", trace: [failedTrace] }));
    expect(screen.getByText("Results of run_2")).toBeTruthy();
    expect(screen.getAllByText("failed", { selector: "[data-badge]" })).toHaveLength(1);
  });

  it("a chip holds its whole value as its tooltip and never widens the dock", () => {
    const plan = samplePlan();
    const postcondition = { kind: "window_title_contains", expected: "Quarterly report for the finance team" };
    plan.phases[0].steps[0].params = { postcondition, timeoutMs: 10000 };
    plan.phases[0].steps[0].action = "wait_for";
    setup({ plan });
    const chip = screen.getByTitle(`postcondition: ${JSON.stringify(postcondition)}`);
    expect(chip.className).toContain("truncate");
    expect(chip.parentElement?.className).toContain("max-w-full");
    expect(screen.getByLabelText("Compiled Mission Plan").className).toContain("overflow-x-hidden");
  });
});

describe("plan dock run wait", () => {
  it("shows the active wait as a countdown while running, and Continue now asks the engine", async () => {
    const waits = new RunWaitService({ now: () => 1_700_000_000_000, ...browserTimers }, console);
    const { user, fake } = setup({ status: "running" }, { runWaits: waits });
    const skip = vi.spyOn(waits, "skip");
    act(() => void waits.begin({ kind: "wait", label: "Wait 3 s", totalMs: 3000, stepId: "step_nav" }));
    const [bar, inline] = screen.getAllByRole("timer", { name: "Wait 3 s" });
    expect(inline.closest("[data-step-id]")?.getAttribute("data-step-id")).toBe("step_nav");
    expect(bar.textContent).toContain("step_nav");
    expect(bar.textContent).toContain("3.0s / 3.0s");
    expect(bar.title).toBe("A fixed pause the plan asked for. Continue now moves straight to the next step.");
    await user.click(within(bar).getByRole("button", { name: "Continue now" }));
    // The engine ends the wait, so its log says so.
    expect(fake.engine.continueWait).toHaveBeenCalledTimes(1);
    expect(skip).not.toHaveBeenCalled();
  });

  it("shows a wait that began before the dock showed the run", () => {
    const waits = new RunWaitService({ now: () => 1_700_000_000_000, ...browserTimers }, console);
    void waits.begin({ kind: "wait", label: "Wait 3 s", totalMs: 3000, stepId: "first_wait" });
    setup({ status: "running" }, { runWaits: waits });
    const [bar] = screen.getAllByRole("timer", { name: "Wait 3 s" });
    expect(bar.textContent).toContain("first_wait");
    expect(within(bar).getByRole("button", { name: "Continue now" })).toBeTruthy();
  });
});

describe("plan dock undo and redo", () => {
  const gateButton = () => screen.getAllByRole("button", { name: /Require approval|Remove approval gate/ })[0];

  it("three commits then Undo restores the plan before the third; Redo brings it back", async () => {
    const missionHistory = { recordPlan: vi.fn(), replacePlan: vi.fn() };
    const { fake, user } = setup({}, { missionHistory });
    await user.click(gateButton()); // 1: gate on
    await user.click(screen.getAllByRole("button", { name: "Rename phase" })[0]);
    const rename = screen.getByRole("textbox", { name: "Rename phase" });
    await user.clear(rename);
    await user.type(rename, "Read report{Enter}"); // 2: renamed
    await user.click(gateButton()); // 3: gate off
    const beforeThird = structuredClone(lastAdopted(fake));
    beforeThird.phases[0].requiresApproval = true;
    expect(notice()).toContain("Remove approval gate applied. Undo is available.");

    await user.click(screen.getByRole("button", { name: "Undo" }));
    expect(lastAdopted(fake)).toEqual(beforeThird);
    expect(lastAdopted(fake).phases[0].label).toBe("Read report");
    expect(notice()).toContain("Undid Remove approval gate. Redo is available.");
    expect(missionHistory.replacePlan).toHaveBeenLastCalledWith(beforeThird);

    await user.click(screen.getByRole("button", { name: "Redo" }));
    expect(lastAdopted(fake).phases[0].requiresApproval).toBeUndefined();
    expect(notice()).toContain("Redid the plan change. Undo is available.");
  });

  it("a 13th commit leaves 12 undo entries", async () => {
    const { user } = setup();
    for (let i = 0; i < 13; i++) await user.click(gateButton());
    const undo = screen.getByRole("button", { name: "Undo" });
    for (let i = 0; i < 12; i++) await user.click(undo);
    expect(undo).toHaveProperty("disabled", true);
  });

  it("a plan loaded from outside clears the history", async () => {
    const { fake, user } = setup();
    await user.click(gateButton());
    expect(screen.getByRole("button", { name: "Undo" })).toHaveProperty("disabled", false);
    act(() => fake.set({ plan: { ...samplePlan(), id: "plan_other" } }));
    expect(screen.getByRole("button", { name: "Undo" })).toHaveProperty("disabled", true);
  });

  it("while running, the editor is read-only and Undo / Redo are disabled", async () => {
    const { fake, user } = setup();
    await user.click(gateButton());
    act(() => fake.set({ status: "running" }));
    expect(screen.getByText("Undo / redo is available only while the mission is not running.")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Undo" })).toHaveProperty("disabled", true);
    expect(screen.queryByRole("button", { name: "Step menu" })).toBeNull();
    expect(gateButton()).toHaveProperty("disabled", true);
  });

  it("saves self-repaired steps of a finished run into the history", () => {
    const missionHistory = { recordPlan: vi.fn(), replacePlan: vi.fn() };
    const { fake } = setup({ status: "completed" }, { missionHistory });
    const step = { phaseId: "phase_open", action: "click", runtimeParams: {}, attempts: 2, elapsedMs: 5 };
    act(() =>
      fake.completeRun({
        planId: "plan_sample",
        runId: "run_1",
        startedAt: 0,
        finishedAt: 1,
        outcome: "completed",
        steps: [
          { ...step, stepId: "step_click", success: true, repaired: true },
          { ...step, stepId: "step_nav", success: false, repaired: true },
        ],
        captureStats: { attempted: 0, byKind: {}, charsGathered: 0, keysStored: [], keysConsumed: [] },
      }),
    );
    expect(missionHistory.replacePlan).toHaveBeenCalledWith(fake.engine.getState().plan);
    expect(notice()).toContain(
      "1 self-repaired step(s) saved into the plan — the next run starts from the fixed version.",
    );
  });
});

describe("plan editor in the dock", () => {
  it("collapses a phase; its jump chip dims and brings it back", async () => {
    const { user } = setup();
    const phase = () => screen.getByRole("region", { name: "Phase 1" });
    await user.click(within(phase()).getByRole("button", { name: "Collapse phase" }));
    expect(document.querySelector('[data-step-id="step_nav"]')).toBeNull();
    const chip = within(screen.getByRole("navigation", { name: "Phases" })).getByRole("button", {
      name: "1. Open report",
    });
    expect(chip.className).toContain("opacity-50");
    await user.click(chip);
    expect(document.querySelector('[data-step-id="step_nav"]')).not.toBeNull();
  });

  it("click → wait keeps the target and adds duration 1000", async () => {
    const { fake, user } = setup();
    await user.click(screen.getByRole("button", { name: "Action click" }));
    await user.click(screen.getByRole("option", { name: /^wait\s*Pause for a fixed time/ }));
    const step = lastAdopted(fake).phases[0].steps[1];
    expect(step).toEqual({ id: "step_click", action: "wait", params: { target: "Totals", duration: 1000 } });
    expect(notice()).toContain("Change action to wait applied. Undo is available.");
  });

  async function openRawJson(user: ReturnType<typeof userEvent.setup>, stepId: string) {
    const row = document.querySelector(`[data-step-id="${stepId}"]`) as HTMLElement;
    await user.click(within(row).getByRole("button", { name: "Step menu" }));
    await user.click(within(row).getByRole("menuitem", { name: "Edit as JSON" }));
    return within(row).getByRole("textbox", { name: "Raw step JSON" });
  }

  async function replaceText(user: ReturnType<typeof userEvent.setup>, field: HTMLElement, text: string) {
    await user.clear(field);
    // user-event reads braces as key names; paste writes the text as it is.
    field.focus();
    await user.paste(text);
  }

  it.each([
    ['{"action":"wait","params":[1]}', '"params" must be an object.'],
    ['{"action":"wait","params":{}}', "Not runnable yet: empty params."],
    [
      '{"action":"wait","params":{"duration":5,"__dialogBound":true}}',
      "Keys starting with __ are set by the runtime only.",
    ],
    ['{"action":"","params":{}}', '"action" must be a non-empty string.'],
    ["[1,2]", "The step must be a JSON object."],
  ])("raw JSON %s is refused with %s", async (text, message) => {
    const { fake, user } = setup();
    const field = await openRawJson(user, "step_click");
    await replaceText(user, field, text);
    const row = document.querySelector('[data-step-id="step_click"]') as HTMLElement;
    expect(within(row).getByRole("status").textContent).toBe(message);
    await user.keyboard("{Control>}{Enter}{/Control}");
    expect(fake.engine.adoptPlanRevision).not.toHaveBeenCalled();
  });

  it('raw JSON with action "drag" is saved with the warning and keeps the step id', async () => {
    const { fake, user } = setup();
    const field = await openRawJson(user, "step_click");
    expect(JSON.parse((field as HTMLTextAreaElement).value)).toEqual({ action: "click", params: { target: "Totals" } });
    await replaceText(user, field, '{"id":"other","action":"drag","params":{"from":"A","to":"B"}}');
    const row = document.querySelector('[data-step-id="step_click"]') as HTMLElement;
    expect(within(row).getByRole("status").textContent).toBe(
      "drag is not one of the runtime's known actions; it will be saved but may not execute.",
    );
    await user.keyboard("{Control>}{Enter}{/Control}");
    expect(lastAdopted(fake).phases[0].steps[1]).toEqual({
      id: "step_click",
      action: "drag",
      params: { from: "A", to: "B" },
    });
  });

  it("a param edit naming a __ key is refused", async () => {
    const { fake, user } = setup();
    const row = document.querySelector('[data-step-id="step_click"]') as HTMLElement;
    await user.click(within(row).getByRole("button", { name: "Add param" }));
    await user.type(within(row).getByRole("textbox", { name: "New param name" }), "__bound{Enter}");
    expect(notice()).toContain("Keys starting with __ are set by the runtime only.");
    expect(fake.engine.adoptPlanRevision).not.toHaveBeenCalled();
  });

  it("deleting the only phase is refused; deleting the only step leaves the phase and the notice", async () => {
    const plan = samplePlan();
    plan.phases = [plan.phases[1]];
    const { fake, user } = setup({ plan });
    await user.click(screen.getByRole("button", { name: "Phase menu" }));
    await user.click(screen.getByRole("menuitem", { name: "Delete phase" }));
    expect(notice()).toContain("A plan needs at least one phase — edit this one instead of deleting it.");
    expect(fake.engine.adoptPlanRevision).not.toHaveBeenCalled();

    await user.click(screen.getByRole("button", { name: "Step menu" }));
    await user.click(screen.getByRole("menuitem", { name: "Delete step" }));
    await user.click(screen.getByRole("button", { name: "Yes, delete" }));
    expect(lastAdopted(fake).phases).toHaveLength(1);
    expect(lastAdopted(fake).phases[0].steps).toEqual([]);
    expect(notice()).toContain('"Save totals" has no steps now — add or record one, or delete the phase.');
  });

  it("a focus step without a window shows its need, and the windowId picker offers tracked and visible windows", async () => {
    const plan = samplePlan();
    plan.phases[0].steps[0] = { id: "step_focus", action: "focus", params: { windowId: "" } };
    const desktop = fakeDesktopWindows();
    await desktop.startSession("native_1002");
    const { fake, user } = setup({ plan }, undefined, desktop);
    const row = document.querySelector('[data-step-id="step_focus"]') as HTMLElement;
    const badge = within(row).getByText("needs: params.windowId");
    expect(badge.title).toBe("This step cannot run as-is: params.windowId");
    await user.click(within(row).getByRole("button", { name: /^windowId:/ }));
    const picker = within(row).getByRole("combobox", { name: "Choose windowId" }) as HTMLSelectElement;
    expect(Array.from(picker.options, (option) => option.textContent)).toEqual([
      "—",
      "★ Notes (notepad.exe)",
      "Q3 Report - Sim Browser (simbrowser.exe)",
    ]);
    await user.selectOptions(picker, "native_1001");
    expect(lastAdopted(fake).phases[0].steps[0].params).toEqual({ windowId: "native_1001" });
    const updated = document.querySelector('[data-step-id="step_focus"]') as HTMLElement;
    expect(within(updated).queryByText(/^needs:/)).toBeNull();
  });

  it("Swap variable renames a placeholder in place, and leaving the field commits", async () => {
    const plan = samplePlan();
    plan.phases[1].steps[0].params.content = "Total: {{report | number || 0}}";
    const { fake, user } = setup({ plan });
    const row = document.querySelector('[data-step-id="step_save"]') as HTMLElement;
    await user.click(within(row).getByRole("button", { name: /^content:/ }));
    await user.selectOptions(within(row).getByRole("combobox", { name: "Swap variable report" }), "row");
    expect(fake.engine.adoptPlanRevision).not.toHaveBeenCalled();
    expect((within(row).getByRole("textbox", { name: "Edit content" }) as HTMLInputElement).value).toBe(
      "Total: {{row | number || 0}}",
    );
    await user.click(screen.getAllByRole("button", { name: "Rename phase" })[0]);
    expect(lastAdopted(fake).phases[1].steps[0].params.content).toBe("Total: {{row | number || 0}}");
  });

  it("an enumerated param is picked from its list and a number stays a number", async () => {
    const plan = samplePlan();
    plan.phases[0].steps[1] = { id: "step_scroll", action: "scroll", params: { direction: "down", amount: 600 } };
    const { fake, user } = setup({ plan });
    const row = () => document.querySelector('[data-step-id="step_scroll"]') as HTMLElement;
    await user.click(within(row()).getByRole("button", { name: /^direction:/ }));
    const picker = within(row()).getByRole("combobox", { name: "Choose direction" }) as HTMLSelectElement;
    expect(Array.from(picker.options, (option) => option.value)).toEqual(["up", "down", "left", "right"]);
    await user.selectOptions(picker, "up");
    await user.click(within(row()).getByRole("button", { name: /^amount:/ }));
    const amount = within(row()).getByRole("textbox", { name: "Edit amount" });
    await user.clear(amount);
    await user.type(amount, "250{Enter}");
    expect(lastAdopted(fake).phases[0].steps[1].params).toEqual({ direction: "up", amount: 250 });
  });

  it("Insert variable offers the plan's keys, the loop binding and the vault, and inserts at the cursor", async () => {
    const vaultKeys = () =>
      Array.from({ length: 45 }, (_, i) => ({
        key: `k${i}`,
        goal: i === 0 ? "Collect the quarterly totals for the board meeting" : undefined,
      }));
    const { fake, user } = setup({}, { vaultKeys });
    const row = document.querySelector('[data-step-id="step_save"]') as HTMLElement;
    await user.click(within(row).getByRole("button", { name: /^name:/ }));
    await user.click(within(row).getByRole("button", { name: "Insert variable" }));
    const groups = within(row)
      .getAllByRole("group")
      .map((group) => [
        group.getAttribute("aria-label"),
        within(group)
          .getAllByRole("menuitem")
          .map((item) => item.textContent),
      ]);
    expect(groups[0]).toEqual(["Captured in this plan", ["{{report}}phase 1 capture"]]);
    expect(groups[1]).toEqual(["Loop", ["{{row}}current report item"]]);
    expect(groups[2][0]).toBe("Data Vault");
    expect(groups[2][1]).toHaveLength(40);
    expect(groups[2][1]![0]).toBe("{{vault.k0}}vault · Collect the quarterly totals for the boa");
    expect(groups[2][1]![1]).toBe("{{vault.k1}}Data Vault");
    await user.click(within(row).getByRole("menuitem", { name: /\{\{row\}\}/ }));
    await user.keyboard("{Enter}");
    expect(lastAdopted(fake).phases[1].steps[0].params.name).toBe("totals{{row}}");
  });
});

describe("plan dock refine roads", () => {
  const slots: PlanRefineSlots = {
    EnhanceDialog: ({ plan, onSave }) => (
      <button type="button" onClick={() => onSave({ ...plan, goal: "enhanced" })}>
        Save enhanced plan
      </button>
    ),
    RefineDialog: ({ plan, selection, onSave }) => (
      <button type="button" onClick={() => onSave({ ...plan, goal: selection.join(",") }, "Optimization")}>
        Save optimized plan
      </button>
    ),
  };

  it("a saved enhancement is an accepted change labelled Enhancement, and Undo returns the plan", async () => {
    const { fake, user } = setup({}, { refine: slots });
    await user.click(screen.getByRole("button", { name: "Enhance" }));
    await user.click(screen.getByRole("button", { name: "Save enhanced plan" }));
    expect(lastAdopted(fake).goal).toBe("enhanced");
    expect(notice()).toContain("Enhancement applied. Undo is available.");
    await user.click(screen.getByRole("button", { name: "Undo" }));
    expect(lastAdopted(fake)).toEqual(samplePlan());
  });

  it("a step's refine button opens the dialog with that step alone; its save carries the dialog's label", async () => {
    const { fake, user } = setup({}, { refine: slots });
    const row = document.querySelector('[data-step-id="step_click"]') as HTMLElement;
    await user.click(within(row).getByRole("button", { name: "Refine step" }));
    await user.click(screen.getByRole("button", { name: "Save optimized plan" }));
    expect(lastAdopted(fake).goal).toBe("step:step_click");
    expect(notice()).toContain("Optimization applied. Undo is available.");
  });

  it("the composed refine slot: a model refinement of a step is adopted with its notice", async () => {
    const refined = samplePlan();
    refined.phases[0].steps[1].params = { target: "Grand total" };
    const model = new ScriptedModel([
      JSON.stringify({ refinedPlan: refined, highlights: ["Click the total"], changedStepIds: ["step_click"] }),
    ]);
    const refiner = new PlanRefiner({ model, parseJson: readLlmJson, now: () => 1_700_000_000_000 });
    const enhancer = { enhance: vi.fn() };
    const { fake, user } = setup({}, { refine: createPlanRefineSlots({ enhancer, refiner }) });
    const row = document.querySelector('[data-step-id="step_click"]') as HTMLElement;
    await user.click(within(row).getByRole("button", { name: "Refine step" }));
    await user.type(screen.getByRole("textbox"), "click the grand total");
    await user.click(screen.getByRole("button", { name: "Refine selection" }));
    expect(model.calls).toHaveLength(1);
    expect(model.calls[0].prompt).toContain('"id": "step_click"');
    await user.click(await screen.findByRole("button", { name: "Save refined plan" }));
    expect(lastAdopted(fake).phases[0].steps[1].params).toEqual({ target: "Grand total" });
    expect(notice()).toContain("Refinement applied. Undo is available.");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(enhancer.enhance).not.toHaveBeenCalled();
  });

  it("Enhance is disabled while running and absent without the refine road", () => {
    setup({ status: "running" }, { refine: slots });
    expect(screen.getByRole("button", { name: "Enhance" })).toHaveProperty("disabled", true);
    cleanup();
    setup();
    expect(screen.queryByRole("button", { name: "Enhance" })).toBeNull();
  });
});

describe("plan dock selection mode", () => {
  function refineSlots() {
    const opened: (readonly string[])[] = [];
    const slots: PlanRefineSlots = {
      EnhanceDialog: () => null,
      RefineDialog: ({ selection }) => {
        opened.push(selection);
        return <div role="dialog">Refine selection</div>;
      },
    };
    return { slots, opened };
  }
  const barText = () => screen.getByTestId("selection-text").textContent;
  const item = (key: string) => document.querySelector(`[data-select-key="${key}"]`) as HTMLElement;

  it("click, drag a range, Ctrl+click toggles; Enter refines the keys in order; Esc clears then leaves", async () => {
    const { slots, opened } = refineSlots();
    const { user } = setup({}, { refine: slots });
    await user.click(screen.getByRole("button", { name: "Refine" }));
    expect(screen.getByRole("button", { name: "Refining…" })).toBeTruthy();
    expect(barText()).toBe(
      "Click or drag across phases or steps to highlight them. Cmd/Ctrl+click toggles one. Esc exits.",
    );
    await user.pointer([
      { keys: "[MouseLeft>]", target: item("step:step_nav") },
      { target: item("step:step_click") },
      { target: item("phase:phase_save") },
      { keys: "[/MouseLeft]" },
    ]);
    expect(barText()).toBe("3 selected · 1 phase(s), 2 step(s) · Enter to refine, Esc to clear");
    await user.keyboard("{Control>}");
    await user.pointer({ keys: "[MouseLeft]", target: item("step:step_click") });
    await user.keyboard("{/Control}");
    expect(barText()).toBe("2 selected · 1 phase(s), 1 step(s) · Enter to refine, Esc to clear");
    await user.keyboard("{Enter}");
    expect(opened.at(-1)).toEqual(["step:step_nav", "phase:phase_save"]);
  });

  it("a plain click selects one item alone, and Esc clears, then leaves the mode", async () => {
    const { user } = setup();
    await user.click(screen.getByRole("button", { name: "Refine" }));
    await user.pointer({ keys: "[MouseLeft]", target: item("phase:phase_open") });
    await user.pointer({ keys: "[MouseLeft]", target: item("step:step_save") });
    expect(barText()).toBe("1 selected · 0 phase(s), 1 step(s) · Enter to refine, Esc to clear");
    await user.keyboard("{Escape}");
    expect(barText()).toContain("Esc exits.");
    await user.keyboard("{Escape}");
    expect(screen.queryByTestId("selection-text")).toBeNull();
  });
});

/** The sample plan with its click step in a window of the day it was compiled. */
function planInWindow(windowId = "native_9999"): MultiWindowMissionPlan {
  const plan = samplePlan();
  plan.phases[0].steps[1].params.windowId = windowId;
  return plan;
}

const mailLocation = {
  id: "loc_1",
  fingerprint: "mail.exe|inbox - mail",
  displayName: "mail.exe: Inbox - Mail",
  lastNativeWindowId: "native_9999",
};

function setupFix(plan: MultiWindowMissionPlan, options: { withFix?: boolean } = {}) {
  const desktop = fakeDesktopWindows();
  const replacePlan = vi.fn();
  const missions: MissionViewServices = {
    missionHistory: { recordPlan: vi.fn(), replacePlan },
    ...(options.withFix === false
      ? {}
      : { windowReadiness: { manifest: (p) => buildReadinessManifest(p, 0, { locations: [mailLocation] }), desktop } }),
  };
  return { ...setup({ plan }, missions), desktop, replacePlan };
}

const fixButton = () => screen.queryByRole("button", { name: "Fix required windows" });

describe("Fix required windows", () => {
  it("is hidden without the readiness source and for a plan that needs no window", () => {
    setupFix(planInWindow(), { withFix: false });
    expect(fixButton()).toBeNull();
    cleanup();
    const waitsOnly = samplePlan();
    waitsOnly.phases = [{ ...waitsOnly.phases[1], steps: [{ id: "w", action: "wait", params: { duration: 5 } }] }];
    setupFix(waitsOnly);
    expect(fixButton()).toBeNull();
  });

  it("is highlighted while an input step's window is untracked, and calm once it is tracked", async () => {
    const { desktop, user } = setupFix(planInWindow("native_1002"));
    expect(fixButton()?.getAttribute("data-highlighted")).toBe("true");
    expect(fixButton()?.getAttribute("title")).toBe(UNTRACKED_INPUT_HINT);
    await user.click(fixButton()!);
    expect(within(screen.getByRole("dialog", { name: "Fix required windows" })).getByText(UNTRACKED_INPUT_HINT));

    await desktop.startSession("native_1002");
    await waitFor(() => expect(fixButton()?.getAttribute("title")).toBe(TRACKED_HINT));
    expect(fixButton()?.getAttribute("data-highlighted")).toBe("false");
  });

  it.each([
    ["the desktop's error", "window list failed", "window list failed"],
    ["its own text when the desktop gives none", "", "Could not refresh OS windows."],
  ])("notes %s when the window list cannot be refreshed", async (_name, error, shown) => {
    const { desktop, user } = setupFix(planInWindow());
    desktop.failRefresh = error || null;
    if (!error) desktop.refreshNativeWindows.mockResolvedValueOnce({ ok: false, count: 0, error: undefined as never });
    await user.click(fixButton()!);
    expect(desktop.refreshNativeWindows).toHaveBeenCalledTimes(1);
    await waitFor(() => expect(notice()).toContain(shown));
  });

  it("tracks the chosen window, points the requirement's steps at it, saves and loads the plan", async () => {
    const { fake, desktop, replacePlan, user } = setupFix(planInWindow());
    await user.click(fixButton()!);
    const dialog = screen.getByRole("dialog", { name: "Fix required windows" });
    const picker = within(dialog).getByRole("region", { name: "Resolve missing requirements" });
    // The remembered window is gone, so the requirement is listed as missing.
    expect(
      within(picker)
        .getByRole("button", { name: /Inbox - Mail/ })
        .getAttribute("aria-pressed"),
    ).toBe("true");
    const row = await within(picker).findByText("Notes (notepad.exe)", { selector: "[data-window] span span" });
    await user.click(within(row.closest("li")!).getByRole("button", { name: "Use for this" }));

    await waitFor(() => expect(notice()).toContain("Mapped steps to Notes."));
    expect(desktop.startSession).toHaveBeenCalledWith("native_1002");
    const saved: MultiWindowMissionPlan = replacePlan.mock.lastCall![0];
    expect(saved.phases[0].steps[1].params.windowId).toBe("native_1002");
    // Only the requirement's steps move; the step without a window keeps none.
    expect(saved.phases[0].steps[0].params.windowId).toBeUndefined();
    expect(fake.engine.loadPlan).toHaveBeenCalledWith(saved);
    expect(fake.engine.adoptPlanRevision).not.toHaveBeenCalled();
  });

  it("keeps the mapped plan in the history, not loaded over a run that started while it was saved", async () => {
    const { fake, replacePlan, user } = setupFix(planInWindow());
    let saved!: () => void;
    replacePlan.mockImplementationOnce(() => new Promise<void>((resolve) => (saved = resolve)));
    await user.click(fixButton()!);
    const row = (await screen.findByText("Notes (notepad.exe)", { selector: "[data-window] span span" })).closest(
      "li",
    )!;
    await user.click(within(row).getByRole("button", { name: "Use for this" }));
    await waitFor(() => expect(replacePlan).toHaveBeenCalledTimes(1));
    act(() => fake.set({ status: "running" }));
    await act(async () => saved());
    await waitFor(() => expect(notice()).toContain(PLAN_KEPT_IN_HISTORY));
    expect(fake.engine.loadPlan).not.toHaveBeenCalled();
  });

  it("shows a refused track on the window's row and leaves the plan as it was", async () => {
    const { fake, desktop, replacePlan, user } = setupFix(planInWindow());
    desktop.startSession.mockRejectedValueOnce(new Error("Maximum concurrent sessions (8) reached."));
    await user.click(fixButton()!);
    const row = (await screen.findByText("Notes (notepad.exe)", { selector: "[data-window] span span" })).closest(
      "li",
    )!;
    await user.click(within(row).getByRole("button", { name: "Use for this" }));

    expect((await within(row).findByRole("alert")).textContent).toBe("Maximum concurrent sessions (8) reached.");
    expect(replacePlan).not.toHaveBeenCalled();
    expect(fake.engine.loadPlan).not.toHaveBeenCalled();
  });

  it("does not track a window again, and offers no mapping while the mission runs", async () => {
    const { fake, desktop, user } = setupFix(planInWindow());
    await desktop.startSession("native_1001");
    desktop.startSession.mockClear();
    await user.click(fixButton()!);
    const row = (
      await screen.findByText("Q3 Report - Sim Browser (simbrowser.exe)", { selector: "[data-window] span span" })
    ).closest("li")!;
    expect(within(row).getByText("tracked")).toBeTruthy();
    await user.click(within(row).getByRole("button", { name: "Use for this" }));
    await waitFor(() => expect(notice()).toContain("Mapped steps to Q3 Report - Sim Browser."));
    expect(desktop.startSession).not.toHaveBeenCalled();

    fake.set({ status: "running" });
    await waitFor(() =>
      expect(
        screen.getAllByRole("button", { name: "Use for this" }).every((b) => (b as HTMLButtonElement).disabled),
      ).toBe(true),
    );
  });
});
