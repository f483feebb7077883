import { describe, expect, it, vi } from "vitest";
import { FrameLayout } from "../frameLayout";
import { ScheduleEntrySeam } from "../scheduleEntrySeam";
import { samplePlan } from "../../testing/fakeWorkflowEngine";
import { candidatePlan, stoppedSessionFor } from "./candidateActions";
import { dryRunNotice, dryRunPassed } from "./candidateActionTexts";
import { candidate } from "./panelTestKit";
import { tailorFrameCallbacks } from "./tailorFrameCallbacks";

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

describe("the frame's roads out of the panel", () => {
  function frame(loads = true) {
    const layout = new FrameLayout();
    layout.open({ kind: "tailor" });
    const scheduleEntry = new ScheduleEntrySeam();
    const entry = { id: "hist_1", savedAt: 1, goal: "g", plan: samplePlan() };
    const note = vi.fn();
    const callbacks = tailorFrameCallbacks({
      layout,
      library: {
        history: { getById: (id) => (id === entry.id ? entry : undefined) },
        callbacks: { load: vi.fn(() => loads), run: vi.fn(() => loads) },
      },
      scheduleEntry,
      note,
    });
    return { layout, scheduleEntry, entry, note, callbacks };
  }

  it("loads into Define in prompt mode and closes the panel, and stays put when the engine refuses", () => {
    const shown = frame();
    shown.layout.setDefineMode("live");
    shown.callbacks.onRunPlan?.("hist_1");
    expect(shown.layout.getSnapshot()).toMatchObject({ overlay: null, activeTab: "define", defineMode: "prompt" });

    const refused = frame(false);
    refused.callbacks.onOpenInDefine?.("hist_1");
    expect(refused.layout.getSnapshot().overlay).toEqual({ kind: "tailor" });
  });

  it("hands the history entry to the Schedule tab, and opens Skills with the reason kept as a note", () => {
    const shown = frame();
    shown.callbacks.onSchedule?.("hist_1");
    expect(shown.scheduleEntry.getSnapshot()).toEqual(shown.entry);
    expect(shown.layout.getSnapshot()).toMatchObject({ overlay: null, activeTab: "schedule", rightCollapsed: false });

    const skills = frame();
    skills.callbacks.onOpenSkills?.("walk it first");
    expect(skills.note).toHaveBeenCalledWith("walk it first");
    expect(skills.layout.getSnapshot()).toMatchObject({ overlay: null, activeTab: "skills" });
  });

  it("schedules nothing for an entry the history no longer holds", () => {
    const shown = frame();
    shown.callbacks.onSchedule?.("hist_gone");
    expect(shown.scheduleEntry.getSnapshot()).toBeNull();
    expect(shown.layout.getSnapshot().overlay).toEqual({ kind: "tailor" });
  });
});
