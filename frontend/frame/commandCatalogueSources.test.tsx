// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useSyncExternalStore } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ListenerSet } from "../common/listenerSet";
import { MissionQueueService } from "../missions/queue/missionQueueService";
import { RoutineService } from "../missions/queue/routineService";
import { MissionHistoryService } from "../missions/records/missionHistoryService";
import type { MultiWindowMissionPlan } from "../plan/planTypes";
import { clearableTimers } from "../testing/clearableTimers";
import { MemoryStorage } from "../testing/fakeNative";
import { fakeEngine } from "../testing/fakeWorkflowEngine";
import { DefineGoalSeam } from "../missions/views/define/defineGoalSeam";
import { DefineTab } from "../missions/views/define/DefineTab";
import { FrameLayout } from "./frameLayout";
import { FrameOverlays, type FrameOverlaysProps } from "./FrameOverlays";
import { createHistoryCallbacks } from "../missions/views/historyCallbacks";
import type { LibrarySkill, MissionLibraryServices } from "../missions/views/missionLibraryServices";

/** The queue's and the tab's timers, cleared as each test ends. */
const timers = clearableTimers();
afterEach(() => {
  cleanup();
  timers.clearAll();
});

const plan = (goal: string): MultiWindowMissionPlan => ({ id: `plan_${goal.length}`, goal, chatId: "", phases: [] });

/** The real history, queue and routines over memory storage, beside a fake engine and skill library. */
function setup(engineStatus: "idle" | "running" = "idle") {
  const storage = new MemoryStorage();
  const ids = { now: () => 1_700_000_000_000, random: Math.random };
  const fake = fakeEngine({ status: engineStatus });
  const history = new MissionHistoryService({ storage: () => storage, ...ids });
  const queue = new MissionQueueService({
    storage: () => storage,
    timers,
    ...ids,
    runtime: {
      engineBusy: () => true,
      subscribeRunComplete: () => () => undefined,
      startPlan: vi.fn(),
      macros: { loadAll: () => [], toPlan: () => plan("macro") },
      startSkill: async () => undefined,
      markAgentRun: vi.fn(),
      notify: vi.fn(),
    },
  });
  const routines = new RoutineService({ storage: () => storage, ...ids, queue });
  const skillList: LibrarySkill[] = [
    { id: "sk_report", name: "Weekly report", goal: "Send the weekly report", parameters: [] },
    { id: "sk_mail", name: "Mail someone", goal: "Mail", parameters: [{ id: "to" }] },
  ];
  const runSkill = vi.fn(() =>
    Promise.reject(new Error("Workflow engine is running; stop or finish the active mission first.")),
  );
  const skillChanges = new ListenerSet();
  const library: MissionLibraryServices = {
    history,
    queue,
    routines,
    skills: { list: () => skillList, subscribe: skillChanges.subscribe },
    skillRuns: {
      missingRequiredParameters: (skill, values) => skill.parameters.filter((p) => !values[p.id]).map((p) => p.id),
      runSkill,
    },
    recordings: {
      loadAll: () => [{ recordingId: "rec_form", displayName: "Fill the form" }],
      subscribe: () => () => undefined,
    },
  };
  const layout = new FrameLayout();
  const seam = new DefineGoalSeam();
  const callbacks = createHistoryCallbacks({ engine: fake.engine, history, setGoal: (goal) => seam.setGoal(goal) });
  const props = { services: library, history: callbacks, flash: seam.flash.bind(seam) };
  render(
    <>
      <DefineTab timers={timers} now={ids.now} engine={fake.engine} goalSeam={seam} />
      <Palette layout={layout} library={props} />
    </>,
  );
  const openPalette = () => act(() => layout.togglePalette());
  const click = async (title: string) => {
    search(title);
    await act(() => fireEvent.click(screen.getByText(title)));
  };
  return { fake, history, queue, routines, layout, runSkill, openPalette, search, click };
}

/** The overlays as the frame shows them, following the layout's open overlay. */
function Palette(props: { layout: FrameLayout; library: FrameOverlaysProps["library"] }) {
  const { overlay } = useSyncExternalStore(props.layout.subscribe, props.layout.getSnapshot);
  return (
    <FrameOverlays
      overlay={overlay}
      layout={props.layout}
      dialog={{} as FrameOverlaysProps["dialog"]}
      library={props.library}
    />
  );
}

/** Types into the open palette's search box; the palette lists 12 rows until a query narrows it. */
function search(text: string) {
  fireEvent.change(screen.getByLabelText("Search commands"), { target: { value: text } });
}

const goalBox = () => screen.getByLabelText("Mission goal") as HTMLTextAreaElement;

describe("palette entries of saved work", () => {
  it("shows the queue entry with 1 pending on reopening, and rebuilds while open", async () => {
    const t = setup();
    await t.openPalette();
    t.search("queue");
    expect(screen.queryByText(/Run mission queue/)).toBeNull();
    await t.openPalette();
    t.queue.enqueuePlan(plan("First"));
    await t.openPalette();
    t.search("queue");
    expect(screen.getByText("Run mission queue (1 pending)")).toBeTruthy();
    await act(() => void t.queue.enqueuePlan(plan("Second")));
    expect(screen.getByText("Run mission queue (2 pending)")).toBeTruthy();
    await t.click("Run mission queue (2 pending)");
    expect(t.queue.isActive()).toBe(true);
    expect(t.layout.getSnapshot()).toMatchObject({ activeTab: "insights", overlay: null });
  });

  it("runs a history entry: stops the engine, loads and starts the plan, and puts its goal in the box", async () => {
    const t = setup();
    const entry = t.history.recordPlan(plan("Send the weekly report"));
    await t.openPalette();
    await t.click("Run mission: Send the weekly report");
    expect(t.fake.engine.stop).toHaveBeenCalled();
    expect(t.fake.engine.loadPlan).toHaveBeenCalledWith(entry.plan);
    expect(t.fake.engine.start).toHaveBeenCalledTimes(1);
    expect(goalBox().value).toBe("Send the weekly report");
  });

  it("neither loads nor runs while a mission runs", async () => {
    const t = setup("running");
    t.history.recordPlan(plan("Send the weekly report"));
    await t.openPalette();
    await t.click("Run mission: Send the weekly report");
    expect(t.fake.engine.loadPlan).not.toHaveBeenCalled();
    expect(t.fake.engine.start).not.toHaveBeenCalled();
    expect(goalBox().value).toBe("");
  });

  it("queues missions, macros, skills and routines under their names and shows Insights", async () => {
    const t = setup();
    t.history.recordPlan(plan("Send the weekly report"));
    await t.openPalette();
    await t.click("Queue mission: Send the weekly report");
    await t.openPalette();
    await t.click("Queue macro: Fill the form");
    await t.openPalette();
    t.search("Mail someone");
    expect(screen.queryByText("Run skill: Mail someone")).toBeNull();
    await t.click("Queue skill: Mail someone");
    expect(t.queue.list().map((item) => [item.kind, item.label])).toEqual([
      ["plan", "Send the weekly report"],
      ["macro", "Fill the form"],
      ["skill", "Mail someone"],
    ]);
    const routine = t.routines.save("Morning", t.routines.queueItemsToRoutineItems(t.queue.list()))!;
    await t.openPalette();
    await t.click(`Run routine: Morning (3 items)`);
    expect(t.queue.pendingCount()).toBe(6);
    expect(routine.items).toHaveLength(3);
    expect(t.layout.getSnapshot().activeTab).toBe("insights");
  });

  it("flashes why a skill cannot run", async () => {
    const t = setup();
    await t.openPalette();
    await t.click("Run skill: Weekly report");
    expect(t.runSkill).toHaveBeenCalledWith(expect.objectContaining({ id: "sk_report" }), {});
    expect(screen.getByText("Workflow engine is running; stop or finish the active mission first.")).toBeTruthy();
  });
});

describe("palette entries of schedules", () => {
  it("runs a schedule now, and a refused run leaves the palette working", async () => {
    const layout = new FrameLayout();
    const runNow = vi.fn((id: string) =>
      id === "sched_busy" ? Promise.reject(new Error("Workflow engine is running")) : Promise.resolve(),
    );
    const scheduler = {
      list: () => [
        { schedule_id: "sched_note", name: "Note", enabled: true, next_run_at: 1 },
        { schedule_id: "sched_busy", name: "Busy", enabled: true, next_run_at: 2 },
      ],
      runNow,
      reconcileMissedRuns: () => undefined,
      tick: () => undefined,
    };
    function Overlays() {
      const { overlay } = useSyncExternalStore(layout.subscribe, layout.getSnapshot);
      return (
        <FrameOverlays
          overlay={overlay}
          layout={layout}
          dialog={{} as FrameOverlaysProps["dialog"]}
          scheduler={scheduler}
        />
      );
    }
    render(<Overlays />);
    for (const [title, id] of [
      ["Run schedule now: Busy", "sched_busy"],
      ["Run schedule now: Note", "sched_note"],
    ]) {
      await act(() => layout.togglePalette());
      search(title);
      await act(() => fireEvent.click(screen.getByText(title)));
      expect(runNow).toHaveBeenLastCalledWith(id);
    }
    expect(runNow).toHaveBeenCalledTimes(2);
  });
});
