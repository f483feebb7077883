// @vitest-environment jsdom
import { act, cleanup, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { browserTimers } from "../../../common/clock";
import { setLogReporter } from "../../../common/logSink";
import type { MultiWindowMissionPlan } from "../../../plan/planTypes";
import type { WorkflowEngineState } from "../../../plan/run";
import { detectScoutIntents } from "../../../plan/scoutIntents";
import { fakeEngine, samplePlan } from "../../../testing/fakeWorkflowEngine";
import { DefineTab } from "./DefineTab";
import { CompileActivity } from "./compileActivity";
import { PLAN_KEPT_IN_HISTORY } from "./compileRoad";
import type { CompileProgressEvent, MissionViewServices, PlanCompiler } from "./missionViewServices";

afterEach(() => {
  cleanup();
  setLogReporter(null);
});

/** A compile the test settles by hand, reporting the progress it is given first. */
function pendingCompiler(events: CompileProgressEvent[] = []) {
  let settle: { resolve: (plan: MultiWindowMissionPlan) => void; reject: (error: Error) => void } | null = null;
  const compile = vi.fn<PlanCompiler["compile"]>(
    (_goal, progress) =>
      new Promise((resolve, reject) => {
        for (const event of events) progress(event);
        settle = { resolve, reject };
      }),
  );
  return {
    compiler: { compile },
    resolve: (plan: MultiWindowMissionPlan) => act(async () => settle!.resolve(plan)),
    reject: (message: string) => act(async () => settle!.reject(new Error(message))),
  };
}

function goalHistory(initial: string[] = []) {
  const goals = [...initial];
  return {
    listGoals: () => [...goals],
    recordGoal: vi.fn((goal: string) => {
      if (goals[0] !== goal) goals.unshift(goal);
    }),
  };
}

function setup(missions: MissionViewServices, state: Partial<WorkflowEngineState> = {}) {
  const fake = fakeEngine(state);
  const user = userEvent.setup();
  const tab = () => (
    <DefineTab
      timers={browserTimers}
      now={() => 5}
      engine={fake.engine}
      engineState={fake.engine.getState()}
      missions={missions}
    />
  );
  const view = render(tab());
  const rerender = (next: Partial<WorkflowEngineState>) => {
    fake.set(next);
    view.rerender(tab());
  };
  return { fake, user, rerender };
}

const goalBox = () => screen.getByRole("textbox", { name: "Mission goal" }) as HTMLTextAreaElement;
const compileButton = () => screen.getByRole("button", { name: "Compile Mission" });

describe("define view prompt mode", () => {
  it("shows the header, the history line with the saved count, the counter and the host chip", async () => {
    const { user } = setup({ goalHistory: goalHistory(["b", "a"]) });
    expect(screen.getByRole("heading").textContent).toBe("Define Mission Goal");
    expect(screen.getByRole("button", { name: "Live" })).toHaveProperty("disabled", true);
    expect(screen.getByText("History: Ctrl+↑ older · Ctrl+↓ newer · 2 saved")).toBeTruthy();
    expect(goalBox().placeholder).toBe(
      "e.g., Read the job posting from the ATS window and draft an email in the Gmail window...",
    );
    await user.type(goalBox(), "abc");
    expect(screen.getByLabelText("Goal length").textContent).toBe("3/600");
    expect(screen.getByLabelText("Runs in").textContent).toContain(
      "My Desktop — uses your screen and mouse while working",
    );
    expect(screen.getByLabelText("Scout intents").textContent).toBe("GENERAL");
  });

  it("shows at most six intent chips and +<rest>, themed by the first intent", async () => {
    const goal =
      "search the web, send an email, reply on slack, edit the spreadsheet, write the word document, rename the files, commit to git, open the terminal";
    const matches = detectScoutIntents(goal);
    expect(matches.length).toBeGreaterThan(6);
    const { user } = setup({});
    await user.click(goalBox());
    await user.paste(goal);
    const chips = Array.from(screen.getByLabelText("Scout intents").children, (chip) => chip.textContent);
    expect(chips).toEqual([
      ...matches.slice(0, 6).map((match, index) => `${index + 1}. ${match.intent.label}`),
      `+${matches.length - 6}`,
    ]);
    const backdrop = goalBox().closest("[data-intent-color]") as HTMLElement;
    expect(backdrop.dataset.intentColor).toBe(matches[0].intent.color);
  });
});

describe("define view compile road", () => {
  it("Compile Mission is disabled with a blank goal, while compiling and while a run is running", async () => {
    const pending = pendingCompiler();
    const { user, rerender } = setup({ compiler: pending.compiler });
    expect(compileButton()).toHaveProperty("disabled", true);
    await user.type(goalBox(), "   ");
    expect(compileButton()).toHaveProperty("disabled", true);
    await user.type(goalBox(), "Open the Q3 report");
    expect(compileButton()).toHaveProperty("disabled", false);
    await user.click(compileButton());
    expect(compileButton()).toHaveProperty("disabled", true);
    expect(goalBox().disabled).toBe(true);
    await pending.resolve(samplePlan());
    expect(compileButton()).toHaveProperty("disabled", false);
    rerender({ status: "running" });
    expect(compileButton()).toHaveProperty("disabled", true);
    expect(goalBox().disabled).toBe(true);
  });

  it("Enter compiles and Shift+Enter breaks the line", async () => {
    const pending = pendingCompiler();
    const { user } = setup({ compiler: pending.compiler });
    await user.type(goalBox(), "first line{Shift>}{Enter}{/Shift}second line");
    expect(goalBox().value).toBe("first line\nsecond line");
    expect(pending.compiler.compile).not.toHaveBeenCalled();
    await user.keyboard("{Enter}");
    expect(pending.compiler.compile).toHaveBeenCalledTimes(1);
    expect(pending.compiler.compile.mock.calls[0][0]).toBe("first line\nsecond line");
    await pending.resolve(samplePlan());
  });

  it("shows the progress panel while compiling, then loads and records the plan with the token estimate", async () => {
    const research: CompileProgressEvent = {
      phase: "research",
      headline: "Research complete — building planner context…",
      bullets: ["Gathered 42 characters of research notes"],
      excerpt: "Open reports.example.test",
    };
    const pending = pendingCompiler([research]);
    let tokens = 100;
    const missionHistory = { recordPlan: vi.fn(), replacePlan: vi.fn() };
    const appendWorldTimeline = vi.fn();
    const history = goalHistory();
    const { fake, user } = setup({
      compiler: pending.compiler,
      missionHistory,
      appendWorldTimeline,
      goalHistory: history,
      sessionTokens: () => tokens,
    });
    await user.type(goalBox(), "Open the Q3 report{Enter}");
    const panel = screen.getByRole("status");
    expect(panel.textContent).toContain("Research");
    expect(panel.textContent).toContain("Research complete — building planner context…");
    expect(panel.textContent).toContain("Gathered 42 characters of research notes");
    expect(panel.textContent).toContain("Research notes (live)");
    expect(screen.getByLabelText("Compiling")).toBeTruthy();
    tokens = 130;
    await pending.resolve(samplePlan());
    const loaded = fake.engine.loadPlan.mock.calls[0][0];
    expect(loaded.metadata).toEqual({ compile_tokens_est: 30 });
    expect(missionHistory.recordPlan).toHaveBeenCalledWith(loaded);
    expect(appendWorldTimeline).toHaveBeenCalledWith(
      expect.objectContaining({ type: "compile", outcome: "success", note: "plan_sample" }),
    );
    expect(screen.queryByRole("status")).toBeNull();
    expect(history.recordGoal).toHaveBeenCalledWith("Open the Q3 report");
    expect(screen.getByText("History: Ctrl+↑ older · Ctrl+↓ newer · 1 saved")).toBeTruthy();
  });

  it("a failed compile shows the compile error, logs it, and still records the goal", async () => {
    const pending = pendingCompiler();
    const history = goalHistory();
    const reports: unknown[][] = [];
    setLogReporter((...report) => reports.push(report));
    const { fake, user } = setup({ compiler: pending.compiler, goalHistory: history });
    await user.type(goalBox(), "Open the Q3 report{Enter}");
    expect(screen.getByRole("status").textContent).toContain("Initializing compiler…");
    expect(screen.getByRole("status").textContent).toContain("Resolving API keys and model routing from Settings…");
    await pending.reject("Mission planner returned an empty plan (0 phase(s), 0 step(s) — nothing would run).");
    const panel = screen.getByRole("status");
    expect(panel.textContent).toContain("Compile error");
    expect(panel.textContent).toContain(
      "Compilation failed: Mission planner returned an empty plan (0 phase(s), 0 step(s) — nothing would run).",
    );
    expect(screen.queryByLabelText("Compiling")).toBeNull();
    expect(reports).toEqual([
      ["error", "mission.compile", "Mission compilation failed", expect.stringContaining("empty plan")],
    ]);
    expect(fake.engine.loadPlan).not.toHaveBeenCalled();
    expect(history.recordGoal).toHaveBeenCalledWith("Open the Q3 report");
    expect(compileButton()).toHaveProperty("disabled", false);
  });

  it("keeps the compiled plan in the history when a run started while it compiled, and says so", async () => {
    const pending = pendingCompiler();
    const missionHistory = { recordPlan: vi.fn(), replacePlan: vi.fn() };
    const compileActivity = new CompileActivity();
    const { fake, user } = setup({ compiler: pending.compiler, missionHistory, compileActivity });
    await user.type(goalBox(), "Open the Q3 report{Enter}");
    expect(compileActivity.getSnapshot()).toBe(true);
    // An agent's plan.run lands while the planner is still at work.
    fake.set({ status: "running", plan: { ...samplePlan(), id: "plan_agent" } });
    await pending.resolve(samplePlan());
    expect(fake.engine.loadPlan).not.toHaveBeenCalled();
    expect(fake.engine.getState().plan?.id).toBe("plan_agent");
    expect(missionHistory.recordPlan).toHaveBeenCalledWith(expect.objectContaining({ id: "plan_sample" }));
    expect(screen.getByRole("status").textContent).toContain(PLAN_KEPT_IN_HISTORY);
    expect(compileActivity.getSnapshot()).toBe(false);
  });

  it("stops a paused run before compiling", async () => {
    const pending = pendingCompiler();
    const { fake, user } = setup({ compiler: pending.compiler }, { status: "paused", plan: samplePlan() });
    await user.type(goalBox(), "Another goal{Enter}");
    expect(fake.engine.stop).toHaveBeenCalledTimes(1);
    expect(fake.engine.stop.mock.invocationCallOrder[0]).toBeLessThan(
      pending.compiler.compile.mock.invocationCallOrder[0],
    );
    await pending.resolve(samplePlan());
  });

  it("compiles for the active workspace after starting it", async () => {
    const pending = pendingCompiler();
    const startWorkspace = vi.fn(async () => {});
    const { user } = setup({
      compiler: pending.compiler,
      startWorkspace,
      activeTarget: () => ({ kind: "environment", environmentId: "env_7", name: "Research" }),
    });
    expect(screen.getByLabelText("Runs in").textContent).toContain("Private Workspace · Research");
    await user.type(goalBox(), "Read the page{Enter}");
    expect(startWorkspace).toHaveBeenCalledWith("env_7");
    expect(pending.compiler.compile.mock.calls[0][2]?.executionTarget).toEqual({
      kind: "environment",
      environmentId: "env_7",
    });
    await pending.resolve(samplePlan());
  });

  it("without a compiler there is no compile button", () => {
    setup({});
    expect(screen.queryByRole("button", { name: "Compile Mission" })).toBeNull();
  });
});

describe("define view enhance", () => {
  it.each([
    ["", undefined, "Add a draft goal first, then click Enhance."],
    [
      "Open the report",
      "Open the Q3 report in the browser and copy the total",
      "Goal enhanced — click Undo to revert.",
    ],
    ["Open the report", "Open the report", "Goal already looks specific — no changes applied."],
  ])("draft %j gives the flash %j", async (draft, answer, flash) => {
    const refineGoal = vi.fn(async () => answer ?? "");
    const { user } = setup({ refineGoal });
    if (draft) await user.type(goalBox(), draft);
    await user.click(screen.getByRole("button", { name: "Enhance" }));
    expect(screen.getByText(flash).className).toContain("text-teal-300");
    expect(refineGoal).toHaveBeenCalledTimes(draft ? 1 : 0);
    if (answer && answer !== draft) {
      expect(goalBox().value).toBe(answer);
      await user.click(screen.getByRole("button", { name: "Undo" }));
      expect(goalBox().value).toBe(draft);
      expect(screen.getByText("Reverted to your draft.")).toBeTruthy();
    }
  });

  it("an error of the refiner is flashed in the error colour and the goal stays", async () => {
    const { user } = setup({ refineGoal: async () => Promise.reject(new Error("No model for reasoning")) });
    await user.type(goalBox(), "Open the report");
    await user.click(screen.getByRole("button", { name: "Enhance" }));
    expect(screen.getByText("No model for reasoning").className).toContain("text-red-400");
    expect(goalBox().value).toBe("Open the report");
  });

  it("without a goal refiner there is no Enhance button", () => {
    setup({});
    expect(screen.queryByRole("button", { name: "Enhance" })).toBeNull();
  });
});
