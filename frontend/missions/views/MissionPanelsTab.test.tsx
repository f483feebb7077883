// @vitest-environment jsdom
import { fakeDownloads } from "../../testing/fakeDownloads";
import { cleanup, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { MissionHistoryService } from "../records/missionHistoryService";
import type { MissionPanelServices } from "./missionPanelServices";
import type { WorkflowEngineState } from "../../plan/run";
import { fakeDesktopWindows } from "../../testing/fakeDesktopWindows";
import { MemoryStorage } from "../../testing/fakeNative";
import { fakeEngine } from "../../testing/fakeWorkflowEngine";
import { hostPlan, scheduleFixture } from "../../testing/scheduleFixture";
import { createHistoryCallbacks } from "./historyCallbacks";
import type { MissionLibraryServices } from "./missionLibraryServices";
import { type MissionPanelTab, MissionPanelsTab } from "./MissionPanelsTab";
import { ScheduleEntrySeam } from "./scheduleEntrySeam";

afterEach(cleanup);

function setup(status: WorkflowEngineState["status"] = "idle") {
  const history = new MissionHistoryService({
    storage: () => new MemoryStorage(),
    now: () => 1_000,
    random: Math.random,
  });
  history.recordPlan(hostPlan());
  const engine = fakeEngine();
  engine.set({ status });
  const { service } = scheduleFixture();
  const none = { subscribe: () => () => undefined };
  const library = {
    history,
    recordings: { ...none, loadAll: () => [] },
    skills: { ...none, list: () => [] },
    routines: { ...none, list: () => [] },
  } as unknown as MissionLibraryServices;
  const panels = {
    schedule: {
      scheduler: service,
      watchState: { getLastValue: () => null, getLastSeenAt: () => undefined, getLastChange: () => undefined },
      buildReadinessManifest: () => ({ schema_version: 1, captured_at: 0, requirements: [] }),
      worldLoaded: async () => undefined,
      desktop: fakeDesktopWindows(),
      timezone: () => "UTC",
    },
    saveFile: fakeDownloads().save,
    now: () => 1_000,
    timers: { setTimeout: () => 0, clearTimeout: () => undefined },
  } as unknown as MissionPanelServices;
  const seam = new ScheduleEntrySeam();
  const callbacks = createHistoryCallbacks({ engine: engine.engine, history, setGoal: vi.fn() });
  function Frame() {
    const [tab, setTab] = useState<MissionPanelTab>("history");
    return (
      <MissionPanelsTab
        tab={tab}
        panels={panels}
        library={library}
        history={callbacks}
        scheduleEntry={seam}
        engineState={engine.engine.getState()}
        showSchedule={() => setTab("schedule")}
      />
    );
  }
  render(<Frame />);
  return { engine, seam, user: userEvent.setup() };
}

describe("MissionPanelsTab", () => {
  it("hands a history entry to the Schedule tab, whose form clears it when it closes", async () => {
    const { seam, user } = setup();
    await user.click(screen.getByRole("button", { name: "Schedule" }));
    const form = screen.getByRole("form", { name: "Schedule mission" });
    expect((within(form).getByLabelText("Name") as HTMLInputElement).value).toBe("Type hello");
    await user.click(within(form).getByRole("button", { name: "Cancel" }));
    expect(seam.getSnapshot()).toBeNull();
    expect(screen.queryByRole("form")).toBeNull();
  });

  it("keeps the frame's load and run (the palette's road too) from replacing a paused run", () => {
    const history = new MissionHistoryService({
      storage: () => new MemoryStorage(),
      now: () => 1,
      random: Math.random,
    });
    const entry = history.recordPlan(hostPlan());
    const engine = fakeEngine();
    const callbacks = createHistoryCallbacks({ engine: engine.engine, history, setGoal: vi.fn() });
    engine.set({ status: "paused" });
    expect([callbacks.load(entry.id), callbacks.run(entry.id)]).toEqual([false, false]);
    engine.set({ status: "completed" });
    expect(callbacks.load(entry.id)).toBe(true);
    expect(engine.engine.loadPlan).toHaveBeenCalledTimes(1);
  });

  it.each(["running", "paused", "approval_needed"] as const)("locks Load and Run while the run is %s", (status) => {
    const { engine } = setup(status);
    for (const name of ["Load", "Run"])
      expect((screen.getByRole("button", { name }) as HTMLButtonElement).disabled).toBe(true);
    expect(engine.engine.loadPlan).not.toHaveBeenCalled();
  });
});
