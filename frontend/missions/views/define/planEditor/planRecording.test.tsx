// @vitest-environment jsdom
import { act, cleanup, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { MacroRecorderService } from "../../../../macros/macroRecorderService";
import type { MultiWindowMissionPlan } from "../../../../plan/planTypes";
import { type FakeEngine, fakeEngine, samplePlan } from "../../../../testing/fakeWorkflowEngine";
import { PlanDockHarness } from "../../../../testing/planDockHarness";
import {
  NOTHING_CAPTURED,
  PLAN_EDITOR_OWNER,
  PlanRecording,
  RECORDING_BUSY,
  RECORDING_DISCARDED,
  TRACK_A_NATIVE_WINDOW,
  TRACK_A_WINDOW,
} from "./planRecording";

afterEach(cleanup);

const EDITOR = "native_65552";
// A fixed local time, so the phase name reads the same in every time zone.
const STOPPED_AT = new Date(2026, 11, 16, 9, 7, 30).getTime();

function setup(options: { plan?: MultiWindowMissionPlan; tracked?: string[]; road?: boolean } = {}) {
  const osCalls: string[] = [];
  const recorder = new MacroRecorderService({
    desktop: {
      setMacroRecordingActive: () => undefined,
      getNativeWindowsSnapshot: () => [
        {
          id: EDITOR,
          title: "Untitled - Editor",
          process_name: "editor.exe",
          bounds: { x: 0, y: 0, width: 800, height: 600 },
        },
      ],
      getHostSessionsSync: () => [],
    },
    world: {
      getAnchorForNativeWindowId: () => ({ confidence: "low" }),
      getAnchorForFingerprint: () => ({ confidence: "low" }),
      recordLocationElements: () => undefined,
    },
    media: { captureStepThumbnail: async () => null },
    osCapture: {
      startMacroOsCapture: async (ids) => void osCalls.push(`start ${ids.join(",")}`),
      stopMacroOsCapture: async () => void osCalls.push("stop"),
    },
    clock: { now: () => STOPPED_AT },
    newId: () => "recording-1",
  });
  const tracked = options.tracked ?? [EDITOR];
  const discardMedia = vi.fn();
  const recording = new PlanRecording({
    recorder,
    trackedHostWindowIds: () => tracked,
    discardMedia,
    now: () => STOPPED_AT,
  });
  const fake = fakeEngine({ plan: options.plan ?? samplePlan() });
  const user = userEvent.setup();
  render(<PlanDockHarness fake={fake} missions={options.road === false ? {} : { recording }} now={STOPPED_AT} />);
  return { fake, user, recorder, recording, discardMedia, osCalls };
}

type Setup = ReturnType<typeof setup>;

async function openPhaseMenu(user: Setup["user"], phase: number) {
  const section = screen.getByRole("region", { name: `Phase ${phase}` });
  await user.click(within(section).getByRole("button", { name: "Phase menu" }));
  return within(section);
}

async function recordFromPhase(user: Setup["user"], phase: number, item: string) {
  const menu = await openPhaseMenu(user, phase);
  await user.click(menu.getByRole("menuitem", { name: item }));
}

async function recordAfterStep(user: Setup["user"], stepId: string) {
  const row = document.querySelector<HTMLElement>(`[data-step-id="${stepId}"]`)!;
  await user.click(within(row).getByRole("button", { name: "Step menu" }));
  await user.click(within(row).getByRole("menuitem", { name: "Record steps after this" }));
}

function typeAndSave(recorder: MacroRecorderService) {
  act(() => {
    recorder.recordOsEvent({ kind: "type", hwnd: 65552, text: "hello" });
    recorder.recordOsEvent({ kind: "keys", hwnd: 65552, keys: ["ctrl", "s"] });
  });
}

const banner = () => screen.queryByRole("region", { name: "Recording" });
const notices = () => screen.getAllByRole("status").map((node) => node.textContent);
const lastAdopted = (fake: FakeEngine): MultiWindowMissionPlan => fake.engine.adoptPlanRevision.mock.lastCall![0];
const stopAndAdd = (count: number) => screen.getByRole("button", { name: `Stop & add ${count}` });

describe("recording from the plan editor: starting", () => {
  it("offers no recording without the recording road", async () => {
    const { user } = setup({ road: false });
    const menu = await openPhaseMenu(user, 1);
    expect(menu.getAllByRole("menuitem").map((item) => item.textContent)).toEqual([
      "Add phase after",
      "Duplicate phase",
      "Move phase up",
      "Move phase down",
      "Delete phase",
    ]);
  });

  it("offers the three recording entries in the phase and step menus", async () => {
    const { user } = setup();
    const menu = await openPhaseMenu(user, 1);
    expect(menu.getAllByRole("menuitem").map((item) => item.textContent)).toEqual([
      "Record steps into this phase",
      "Add phase after",
      "Record a new phase after",
      "Duplicate phase",
      "Move phase up",
      "Move phase down",
      "Delete phase",
    ]);
    const row = document.querySelector<HTMLElement>('[data-step-id="step_nav"]')!;
    await user.click(within(row).getByRole("button", { name: "Step menu" }));
    expect(within(row).getByRole("menuitem", { name: "Record steps after this" })).toBeTruthy();
  });

  it.each([
    ["another owner's recording runs", [EDITOR], true, RECORDING_BUSY],
    ["no host window is tracked", [], false, TRACK_A_WINDOW],
    ["only screen-capture rows are tracked", ["win_7"], false, TRACK_A_NATIVE_WINDOW],
  ])("refuses when %s", async (_case, tracked, busy, refusal) => {
    const { user, recorder, osCalls } = setup({ tracked });
    if (busy) recorder.startRecording([EDITOR], "macros");
    await recordFromPhase(user, 1, "Record a new phase after");
    expect(notices()).toContain(refusal);
    expect(banner()).toBeNull();
    expect(recorder.owner).toBe(busy ? "macros" : null);
    expect(osCalls.filter((call) => call.startsWith("start"))).toHaveLength(busy ? 1 : 0);
  });

  it("records the tracked host windows for the plan editor at 400 ms between steps", async () => {
    const { user, recorder } = setup({ tracked: ["win_7", EDITOR] });
    recorder.setDefaultDelayMs(1500);
    await recordFromPhase(user, 1, "Record steps into this phase");
    expect(recorder.owner).toBe(PLAN_EDITOR_OWNER);
    expect(recorder.getScopeWindowIds()).toEqual(["win_7", EDITOR]);
    expect(recorder.defaultDelayMs).toBe(400);
    expect(banner()?.textContent).toContain("Recording");
  });
});

describe("recording from the plan editor: the banner", () => {
  it("counts the recorded steps; Discard stops, changes nothing and drops the thumbnails", async () => {
    const { user, fake, recorder, discardMedia, osCalls } = setup();
    await recordFromPhase(user, 1, "Record a new phase after");
    expect(within(banner()!).getByTestId("recorded-count").textContent).toBe("0 step(s)");
    typeAndSave(recorder);
    expect(within(banner()!).getByTestId("recorded-count").textContent).toBe("2 step(s)");
    expect(stopAndAdd(2)).toBeTruthy();

    await user.click(screen.getByRole("button", { name: "Discard" }));
    expect(banner()).toBeNull();
    expect(notices()).toContain(RECORDING_DISCARDED);
    expect(fake.engine.adoptPlanRevision).not.toHaveBeenCalled();
    expect(discardMedia).toHaveBeenCalledWith("recording-1");
    expect(recorder.state).toBe("stopped");
    await vi.waitFor(() => expect(osCalls).toEqual([`start ${EDITOR}`, "stop"]));
  });

  it("with nothing captured, Stop & add says so and leaves the plan", async () => {
    const { user, fake, discardMedia } = setup();
    await recordFromPhase(user, 2, "Record steps into this phase");
    await user.click(stopAndAdd(0));
    expect(notices()).toContain(NOTHING_CAPTURED);
    expect(banner()).toBeNull();
    expect(fake.engine.adoptPlanRevision).not.toHaveBeenCalled();
    expect(discardMedia).toHaveBeenCalledWith("recording-1");
  });

  it("Stop & add is disabled while the plan runs and adds the steps once the run has ended", async () => {
    const { user, fake, recorder } = setup();
    await recordFromPhase(user, 1, "Record a new phase after");
    act(() => fake.set({ status: "running" }));
    typeAndSave(recorder);
    expect((stopAndAdd(2) as HTMLButtonElement).disabled).toBe(true);
    act(() => fake.set({ status: "completed" }));
    expect((stopAndAdd(2) as HTMLButtonElement).disabled).toBe(false);
    await user.click(stopAndAdd(2));
    expect(lastAdopted(fake).phases.map((phase) => phase.label)).toEqual([
      "Open report",
      "Recorded 09:07",
      "Save totals",
    ]);
  });
  it("ends when its plan goes: another plan or none frees the recorder; the same plan keeps it", async () => {
    const { user, fake, recorder, recording, discardMedia } = setup();
    await recordFromPhase(user, 1, "Record a new phase after");
    typeAndSave(recorder);
    act(() => recording.followPlan(samplePlan().id));
    expect(recorder.owner).toBe(PLAN_EDITOR_OWNER);
    act(() => recording.followPlan(null));
    expect(banner()).toBeNull();
    expect(recorder.state).toBe("stopped");
    expect(recorder.owner).toBeNull();
    expect(discardMedia).toHaveBeenCalledWith("recording-1");
    expect(fake.engine.adoptPlanRevision).not.toHaveBeenCalled();
  });
});

describe("recording from the plan editor: adding the steps", () => {
  it("adds a new phase 'Recorded <hh:mm>' after the chosen one, with new rec_ ids and the commit label", async () => {
    const { user, fake, recorder, discardMedia } = setup();
    const stop = vi.spyOn(recorder, "stopRecording");
    await recordFromPhase(user, 1, "Record a new phase after");
    typeAndSave(recorder);
    await user.click(stopAndAdd(2));

    expect(stop).toHaveBeenCalledWith("Recorded into Open report", PLAN_EDITOR_OWNER);
    const plan = lastAdopted(fake);
    const added = plan.phases[1];
    expect(added.label).toBe("Recorded 09:07");
    expect(added.id).toMatch(/^phase_[0-9a-z]+_[0-9a-z]{4}$/);
    expect(added.executionTarget).toBeUndefined();
    expect(added.steps.map((step) => [step.action, step.params])).toEqual([
      ["type", { windowId: EDITOR, type: "type", text: "hello" }],
      ["keys", { windowId: EDITOR, type: "keys", keys: ["ctrl", "s"] }],
    ]);
    for (const step of added.steps) expect(step.id).toMatch(/^rec_[0-9a-z]+_[0-9a-z]{4}$/);
    expect(new Set(added.steps.map((step) => step.id)).size).toBe(2);
    expect(notices()).toContain("2 recorded step(s) added — review them, then run.");
    expect(discardMedia).toHaveBeenCalledWith("recording-1");
    expect(banner()).toBeNull();

    await user.click(screen.getByRole("button", { name: "Undo" }));
    expect(notices()).toContain("Undid Record 2 step(s). Redo is available.");
  });

  it("records after a step into its place, named after the goal when the phase has no label", async () => {
    const plan = samplePlan();
    plan.phases[0].label = "  ";
    const { user, fake, recorder } = setup({ plan });
    const stop = vi.spyOn(recorder, "stopRecording");
    await recordAfterStep(user, "step_nav");
    typeAndSave(recorder);
    await user.click(stopAndAdd(2));
    expect(stop).toHaveBeenCalledWith(`Recorded into ${plan.goal}`, PLAN_EDITOR_OWNER);
    const steps = lastAdopted(fake).phases[0].steps;
    expect(steps.map((step) => step.action)).toEqual(["navigate", "type", "keys", "click"]);
    expect(steps[1].executionTarget).toBeUndefined();
  });

  it("gives each step recorded into a workspace phase a host execution target", async () => {
    const plan = samplePlan();
    plan.phases[1].executionTarget = { kind: "environment", environmentId: "env_1" };
    const { user, fake, recorder } = setup({ plan });
    await recordFromPhase(user, 2, "Record steps into this phase");
    typeAndSave(recorder);
    await user.click(stopAndAdd(2));
    const steps = lastAdopted(fake).phases[1].steps;
    expect(steps.map((step) => [step.action, step.executionTarget])).toEqual([
      ["save_artifact", undefined],
      ["type", { kind: "host" }],
      ["keys", { kind: "host" }],
    ]);
  });

  it("gives a new phase of a workspace-scoped plan a host execution target", async () => {
    const plan = { ...samplePlan(), defaultExecutionTarget: { kind: "environment", environmentId: "env_1" } as const };
    const { user, fake, recorder } = setup({ plan });
    await recordFromPhase(user, 2, "Record a new phase after");
    typeAndSave(recorder);
    await user.click(stopAndAdd(2));
    const added = lastAdopted(fake).phases[2];
    expect(added.executionTarget).toEqual({ kind: "host" });
    expect(added.steps.every((step) => step.executionTarget === undefined)).toBe(true);
  });

  it("follows the chosen phase by id, and adds a new last phase when it is gone", async () => {
    const { user, fake, recorder } = setup();
    await recordFromPhase(user, 1, "Record steps into this phase");
    typeAndSave(recorder);
    // The plan changed under the recording: its first phase was deleted.
    act(() => fake.set({ plan: { ...samplePlan(), phases: [samplePlan().phases[1]] } }));
    await user.click(stopAndAdd(2));
    const plan = lastAdopted(fake);
    expect(plan.phases.map((phase) => phase.label)).toEqual(["Save totals", "Recorded 09:07"]);
    expect(plan.phases[1].steps.map((step) => step.action)).toEqual(["type", "keys"]);
  });
});
