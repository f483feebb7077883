// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { browserTimers } from "../../../common/clock";
import { matchSkillsToGoal } from "../../skills/skillMatch";
import { busyEngineError } from "../../skills/skillRunService";
import { mailPlan, skillOf } from "../../skills/skill.testkit";
import { fakeEngine } from "../../../testing/fakeWorkflowEngine";
import { DefineTab } from "./DefineTab";
import { OPEN_SKILL_RUN_EVENT } from "../skillsPanelModel";
import type { SkillSuggestionSource } from "./skillSuggestion";

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const skill = skillOf({ ...mailPlan(), goal: "Send the weekly report" }, { id: "skill_r", name: "Weekly" });

function setup(overrides: Partial<SkillSuggestionSource> = {}) {
  const source = {
    match: vi.fn((goal: string) => matchSkillsToGoal(goal, [skill])),
    missingRequiredParameters: vi.fn((): string[] => []),
    runSkill: vi.fn(async () => "plan_run"),
    queueSkill: vi.fn(async () => undefined),
    ...overrides,
  };
  const onOpenSkills = vi.fn();
  const { engine } = fakeEngine();
  render(
    <DefineTab
      timers={browserTimers}
      now={() => 0}
      engine={engine}
      engineState={engine.getState()}
      missions={{ skillSuggestions: source }}
      onOpenSkills={onOpenSkills}
    />,
  );
  const type = (goal: string) => fireEvent.change(screen.getByLabelText("Mission goal"), { target: { value: goal } });
  const wait = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
  const banner = () => screen.queryByRole("status", { name: "Skill suggestion" });
  const flash = () => document.getElementById("define-flash")?.textContent;
  return { source, onOpenSkills, type, wait, banner, flash };
}

describe("the skill suggestion banner", () => {
  it("matches 8 characters (not 7) 350 ms after the last change, until dismissed or the goal changes", async () => {
    const view = setup({ match: vi.fn(() => matchSkillsToGoal("Send the weekly report", [skill])) });
    view.type("weekly ");
    await view.wait(1000);
    expect(view.source.match).not.toHaveBeenCalled();
    view.type("weekly r");
    await view.wait(349);
    expect(view.banner()).toBeNull();
    await view.wait(1);
    expect(view.source.match).toHaveBeenCalledWith("weekly r");
    expect(view.banner()?.textContent).toContain("You have a skill for this: Weekly");
    expect(view.banner()?.textContent).toContain("matches your goal");
    expect(screen.getByRole("button", { name: "Run" }).title).toBe("Replay the saved skill — no compile, zero tokens");
    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(view.banner()).toBeNull();
    view.type("weekly re");
    expect(view.banner()).toBeNull();
    await view.wait(350);
    expect(view.banner()).not.toBeNull();
  });

  it("runs a skill whose parameters are all there, and flashes a refusal from a busy engine", async () => {
    const runSkill = vi.fn(async (_skillId: string): Promise<unknown> => "plan_run");
    const view = setup({ runSkill });
    view.type("Send the weekly report");
    await view.wait(350);
    fireEvent.click(screen.getByRole("button", { name: "Run" }));
    await view.wait(0);
    expect(runSkill).toHaveBeenCalledWith("skill_r");
    expect(view.flash()).toBe('Running skill "Weekly" — zero-compile replay.');
    runSkill.mockRejectedValueOnce(new Error(busyEngineError("running")));
    fireEvent.click(screen.getByRole("button", { name: "Run" }));
    await view.wait(0);
    expect(view.flash()).toBe("Workflow engine is running; stop or finish the active mission first.");
    expect(document.getElementById("define-flash")?.dataset.tone).toBe("error");
  });

  it("opens the Skills tab for missing parameters and sends the run-form event after 50 ms", async () => {
    const view = setup({ missingRequiredParameters: vi.fn(() => ["to"]) });
    const heard = vi.fn();
    window.addEventListener(OPEN_SKILL_RUN_EVENT, heard);
    view.type("Send the weekly report");
    await view.wait(350);
    fireEvent.click(screen.getByRole("button", { name: "Run" }));
    expect(view.onOpenSkills).toHaveBeenCalledTimes(1);
    expect(view.flash()).toBe('"Weekly" needs parameters — opening its Run form.');
    await view.wait(49);
    expect(heard).not.toHaveBeenCalled();
    await view.wait(1);
    expect(heard).toHaveBeenCalledTimes(1);
    expect((heard.mock.calls[0][0] as CustomEvent).detail).toEqual({ skillId: "skill_r" });
    expect(view.source.runSkill).not.toHaveBeenCalled();
    window.removeEventListener(OPEN_SKILL_RUN_EVENT, heard);
  });

  it("queues through the queue callback, and offers no Queue without one", async () => {
    const view = setup();
    view.type("Send the weekly report");
    await view.wait(350);
    fireEvent.click(screen.getByRole("button", { name: "Queue" }));
    await view.wait(0);
    expect(view.source.queueSkill).toHaveBeenCalledWith("skill_r");
    expect(view.flash()).toBe('Queued skill "Weekly" (Insights → Queue).');
    cleanup();
    const bare = setup({ queueSkill: undefined });
    bare.type("Send the weekly report");
    await bare.wait(350);
    expect(bare.banner()).not.toBeNull();
    expect(screen.queryByRole("button", { name: "Queue" })).toBeNull();
  });
});
