// @vitest-environment jsdom
import { fakeDownloads } from "../../testing/fakeDownloads";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { MultiWindowMissionPlan } from "../../plan/planTypes";
import type { WorkflowEngineState } from "../../plan/run";
import { MemoryStorage } from "../../testing/fakeNative";
import { fakeEngine } from "../../testing/fakeWorkflowEngine";
import { MissionHistoryService } from "../records/missionHistoryService";
import { HISTORY_EMPTY, LOCKED_TITLE } from "./historyPanelText";
import { MissionHistoryPanel } from "./MissionHistoryPanel";

afterEach(cleanup);

const timers = {
  setTimeout: (f: () => void, ms: number) => setTimeout(f, ms),
  clearTimeout: (h: unknown) => clearTimeout(h as number),
};
const plan = (id: string, goal: string, extra: Partial<MultiWindowMissionPlan> = {}): MultiWindowMissionPlan => ({
  id,
  goal,
  chatId: "",
  phases: [
    {
      id: "p1",
      label: "One",
      targetApplication: { type: "window_title", value: "x" },
      failurePolicy: "abort",
      steps: [],
    },
  ],
  ...extra,
});

function setup(engineState: Partial<WorkflowEngineState> = {}) {
  const history = new MissionHistoryService({
    storage: () => new MemoryStorage(),
    now: () => 1_000,
    random: Math.random,
  });
  const fake = fakeEngine();
  // The frame's callbacks in short: load puts the entry's plan into the engine.
  const callbacks = {
    load: (id: string) => (fake.engine.loadPlan(history.getById(id)!.plan), true),
    run: () => true,
    remove: (id: string) => history.remove(id),
    clone: (id: string) => history.clone(id),
    importEntries: (text: string) => history.importEntries(text),
  };
  const schedule = vi.fn();
  const saveFile = fakeDownloads().save;
  const view = (state: Partial<WorkflowEngineState>, locked: boolean) => (
    <MissionHistoryPanel
      history={history}
      actions={{ ...callbacks, schedule }}
      engineState={{ ...fake.engine.getState(), ...state }}
      locked={locked}
      saveFile={saveFile}
      now={() => 5_000}
      timers={timers}
    />
  );
  const rendered = render(view(engineState, false));
  return {
    history,
    fake,
    schedule,
    saveFile,
    user: userEvent.setup(),
    rerender: (state: Partial<WorkflowEngineState>, locked: boolean) => rendered.rerender(view(state, locked)),
  };
}

const row = (goal: string) => screen.getByTitle(goal).closest("li")!;
const status = () => screen.getByRole("status").textContent;

describe("MissionHistoryPanel", () => {
  it("says how plans arrive while empty, and lists each with its badges", () => {
    const { history } = setup();
    expect(screen.getByText(HISTORY_EMPTY)).toBeTruthy();
    act(() => {
      history.recordPlan(plan("plan_a", "Fill the quarterly report", { metadata: { compile_tokens_est: 1200 } }));
      history.recordPlan(
        plan("plan_b", "x".repeat(90), { defaultExecutionTarget: { kind: "environment", environmentId: "env_1" } }),
      );
    });
    expect(screen.getByText("2 saved")).toBeTruthy();
    expect(within(row("Fill the quarterly report")).getByText(/1 phase\(s\) · ~1200 tok compile$/)).toBeTruthy();
    const long = row("x".repeat(90));
    expect(within(long).getByText(`${"x".repeat(71)}…`)).toBeTruthy();
    expect(within(long).getByText("workspace")).toBeTruthy();
  });

  it("marks the loaded plan and locks Load and Run while a run is paused", async () => {
    const { history, rerender, fake, user } = setup();
    act(() => void history.recordPlan(plan("plan_a", "Fill the report")));
    await user.click(within(row("Fill the report")).getByRole("button", { name: "Load" }));
    expect(fake.engine.loadPlan).toHaveBeenCalled();
    rerender({ plan: plan("plan_a", "Fill the report"), status: "paused" }, true);
    expect(within(row("Fill the report")).getByText(/· loaded$/)).toBeTruthy();
    for (const name of ["Load", "Run"]) {
      const button = within(row("Fill the report")).getByRole("button", { name }) as HTMLButtonElement;
      expect([button.disabled, button.title]).toEqual([true, LOCKED_TITLE]);
    }
  });

  it("duplicates, exports, removes and schedules with their status lines", async () => {
    const { history, saveFile, schedule, user } = setup();
    act(() => void history.recordPlan(plan("plan_a", "Send the weekly numbers to the finance team")));
    const goal = "Send the weekly numbers to the finance team";
    await user.click(within(row(goal)).getByRole("button", { name: "Duplicate" }));
    expect(status()).toBe('Cloned as "Send the weekly numbers to the finance …".');
    await user.click(within(row(goal)).getByRole("button", { name: "Export" }));
    expect(status()).toBe('Exported "Send the weekly numbers to the finance …".');
    expect(saveFile.mock.lastCall![0]).toMatch(/^corvanthe-mission-send-the-weekly-numbers-to-the-finan-hist_/);
    await user.click(within(row(goal)).getByRole("button", { name: "Schedule" }));
    expect(schedule).toHaveBeenCalledWith(expect.objectContaining({ goal }));
    await user.click(within(row(goal)).getByRole("button", { name: "Remove" }));
    expect(status()).toBe('Removed "Send the weekly numbers to the finance …".');
    await user.click(screen.getByRole("button", { name: "Export all" }));
    expect(status()).toBe("Exported 1 mission.");
    expect(saveFile.mock.lastCall![0]).toBe("corvanthe-missions-1970-01-01T00-00-05-000Z.json");
  });

  it("imports a file with the skipped count, and a failed import keeps the list", async () => {
    const { history, user } = setup();
    const choose = (text: string) =>
      fireEvent.change(screen.getByTestId("Import file"), { target: { files: [new File([text], "m.json")] } });
    const entry = (id: string) => ({ id, savedAt: 10, goal: id, plan: plan(`plan_${id}`, id) });
    choose(JSON.stringify({ entries: [entry("one"), entry("two"), { id: "broken" }] }));
    await waitFor(() => expect(status()).toBe("Imported 2 missions (1 skipped)."));
    choose("[]");
    await waitFor(() => expect(status()).toBe("No valid mission history entries in file."));
    expect(history.list().map((e) => e.goal)).toEqual(["one", "two"]);
    await user.click(screen.getByRole("button", { name: "Export all" }));
    expect(status()).toBe("Exported 2 missions.");
  });
});
