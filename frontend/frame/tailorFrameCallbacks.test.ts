import { describe, expect, it, vi } from "vitest";
import { FrameLayout } from "./frameLayout";
import { ScheduleEntrySeam } from "../missions/views/scheduleEntrySeam";
import { samplePlan } from "../testing/fakeWorkflowEngine";
import { tailorFrameCallbacks } from "./tailorFrameCallbacks";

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
