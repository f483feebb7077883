// @vitest-environment jsdom
import { fakeDownloads } from "../../testing/fakeDownloads";
import { act, cleanup, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { RunTrace } from "../../plan/run";
import { MemoryStorage } from "../../testing/fakeNative";
import { LastRunTracker } from "../records/lastRunTracker";
import { evaluateDistillGate } from "../skills/distillGate";
import { missingRequiredParameters } from "../skills/skillBinding";
import { distillSkill } from "../skills/skillDistiller";
import type { SkillRepair } from "../skills/skillRepair";
import type { SkillRunResult } from "../skills/skillRunService";
import { SkillService } from "../skills/skillService";
import { mailPlan, skillOf, traceOf } from "../skills/skill.testkit";
import type { SkillsPanelServices } from "./missionPanelServices";
import { OPEN_SKILL_RUN_EVENT } from "./skillsPanelModel";
import { SkillsPanel } from "./SkillsPanel";

afterEach(cleanup);

const timers = {
  setTimeout: (f: () => void, ms: number) => setTimeout(f, ms),
  clearTimeout: (h: unknown) => clearTimeout(h as number),
};
const recipientReply = JSON.stringify({
  items: [{ stepId: "s1", field: "text", isParameter: true, label: "Recipient", kind: "text" }],
});

function setup(options: { reply?: string | Error; lastRun?: { trace?: RunTrace } } = {}) {
  const skills = new SkillService({
    storage: () => new MemoryStorage(),
    isShell: () => false,
    openStore: () => Promise.reject(new Error("no store")),
    clock: { now: () => 100 },
  });
  const tracker = new LastRunTracker(() => 1);
  const plan = mailPlan();
  const trace = options.lastRun?.trace ?? traceOf(plan);
  if (options.lastRun) {
    let complete: (t: RunTrace) => void = () => undefined;
    tracker.init({
      subscribeRunComplete: (listener) => ((complete = listener), () => undefined),
      getState: () => ({ plan }) as never,
    });
    complete(trace);
  }
  const model = {
    generateContent: async () => {
      if (options.reply instanceof Error) throw options.reply;
      return options.reply ?? recipientReply;
    },
  };
  const runSkill = vi.fn<SkillsPanelServices["runSkill"]>();
  const enqueueSkill = vi.fn();
  const services: SkillsPanelServices = {
    skills,
    lastRun: tracker,
    verdictRollup: (runId) => ({ runId, total: 3, pass: 2, fail: 1, inconclusive: 0, skipped: 0 }),
    distill: (p, t, o) => distillSkill(p, t, o, { model }),
    evaluateGate: evaluateDistillGate,
    runSkill,
    missingRequiredParameters,
    enqueueSkill,
    runReportJson: () => "{}",
  };
  render(
    <SkillsPanel
      services={{ skills: services, saveFile: fakeDownloads().save, now: () => 7, timers }}
      recordingName={(id) => (id === "rec_1" ? "Morning mail" : undefined)}
    />,
  );
  return { skills, tracker, runSkill, enqueueSkill, user: userEvent.setup() };
}

const status = () => screen.getByRole("status").textContent;
const review = () => screen.getByRole("dialog", { name: "Review skill before saving" });

describe("the last completed run", () => {
  it("shows the run and its verdicts, and saves it without parameters", async () => {
    const { skills, user } = setup({ lastRun: {} });
    const card = screen.getByRole("region", { name: "Last run completed" });
    expect(within(card).getByText("Send the weekly report to bob · 2 step(s)")).toBeTruthy();
    expect(within(card).getByText("2 pass · 1 fail")).toBeTruthy();
    await user.click(within(card).getByRole("button", { name: "No params" }));
    expect(
      await within(review()).findByText("No parameters — this skill replays with its baseline values."),
    ).toBeTruthy();
    await user.click(within(review()).getByRole("button", { name: "Save skill" }));

    expect(status()).toBe("Saved skill “Send the weekly report to bob”.");
    expect(screen.queryByRole("region", { name: "Last run completed" })).toBeNull();
    expect(skills.getSnapshot().map((s) => [s.name, s.parameters.length])).toEqual([
      ["Send the weekly report to bob", 0],
    ]);
  });

  it("says when the parameter pass failed and saves an unparameterised skill", async () => {
    const { user } = setup({ lastRun: {}, reply: new Error("model offline") });
    await user.click(screen.getByRole("button", { name: "Save as skill" }));
    expect(
      await within(review()).findByText(
        "Parameter pass failed (model offline). Saving an unparameterized skill — still fully runnable.",
      ),
    ).toBeTruthy();
  });

  it("re-evaluates the gate when a step is waived", async () => {
    const plan = mailPlan();
    const { user } = setup({ lastRun: { trace: traceOf(plan, { s2: "unverifiable" }) } });
    await user.click(screen.getByRole("button", { name: "No params" }));
    const gate = await within(review()).findByRole("note", { name: "Not a clean baseline" });
    expect(gate.textContent).toContain("1 task-critical step(s) could not be verified");
    const s2 = within(review()).getByText("s2").closest("li")!;
    expect(within(s2).getByText("unverifiable")).toBeTruthy();
    await user.click(within(s2).getByRole("checkbox"));
    expect(within(s2).getByText("waived")).toBeTruthy();
    expect(within(review()).queryByRole("note", { name: "Not a clean baseline" })).toBeNull();
  });

  it("puts every excluded parameter back into the plan as its edited default", async () => {
    const { skills, user } = setup({ lastRun: {} });
    await user.click(screen.getByRole("button", { name: "Save as skill" }));
    expect(await within(review()).findByText("Parameters (1)")).toBeTruthy();
    await user.click(within(review()).getByRole("checkbox", { name: "Include ${recipient}" }));
    await user.clear(within(review()).getByLabelText("Default of recipient"));
    await user.type(within(review()).getByLabelText("Default of recipient"), "carol");
    await user.click(within(review()).getByRole("button", { name: "Save skill" }));
    const [saved] = skills.getSnapshot();
    expect(saved.parameters).toEqual([]);
    expect(saved.plan.phases[0].steps[0].params.text).toBe("carol");
  });
});

describe("running a skill", () => {
  const withRecipient = skillOf(mailPlan(), {
    id: "skill_mail",
    name: "Mail someone",
    parameters: [
      {
        id: "recipient",
        label: "Recipient",
        kind: "text",
        source: { phaseId: "ph1", stepId: "s1", paramPath: "text" },
        defaultValue: "",
      },
    ],
  });

  it("asks for required values, then starts the run; a busy engine's refusal shows", async () => {
    const { skills, runSkill, user } = setup();
    act(() => void skills.save(withRecipient));
    await user.click(screen.getByRole("button", { name: "Run" }));
    const form = screen.getByRole("dialog", { name: "Run “Mail someone”" });
    await user.click(within(form).getByRole("button", { name: "Run skill" }));
    expect(within(form).getByRole("alert").textContent).toBe("Provide a value for: recipient");
    expect(runSkill).not.toHaveBeenCalled();

    runSkill.mockRejectedValueOnce(new Error("Workflow engine is running; stop or finish the active mission first."));
    await user.type(within(form).getByLabelText("Recipient (text)"), "carol");
    await user.click(within(form).getByRole("button", { name: "Run skill" }));
    expect(runSkill).toHaveBeenCalledWith("skill_mail", { recipient: "carol" }, expect.any(Function));
    await waitFor(() => expect(status()).toBe("Workflow engine is running; stop or finish the active mission first."));
  });

  it("offers a repair that worked, and keeping it writes a new version", async () => {
    const { skills, runSkill, user } = setup();
    act(() => void skills.save(skillOf(mailPlan(), { id: "skill_mail", name: "Mail bob" })));
    const repair: SkillRepair = { stepId: "s2", phaseId: "ph1", note: "clicked Send by name", failureReason: "gone" };
    runSkill.mockImplementationOnce(async (_id, _values, onComplete) => {
      onComplete({ trace: traceOf(mailPlan()), tokens: 0, skill: skills.get("skill_mail") } as SkillRunResult);
      return { repairs: [repair], planId: "plan_x" };
    });
    await user.click(screen.getByRole("button", { name: "Run" }));
    await user.click(
      within(screen.getByRole("dialog", { name: "Run “Mail bob”" })).getByRole("button", { name: "Run skill" }),
    );
    const keep = await screen.findByRole("dialog", { name: "Keep this repair?" });
    expect(keep.textContent).toContain("s2 clicked Send by name");
    await user.click(within(keep).getByRole("button", { name: "Keep + new version" }));
    expect(status()).toBe("Repair kept — wrote a new skill version.");
    expect(skills.get("skill_mail")!.versions).toHaveLength(1);
    expect(screen.getByText("v2")).toBeTruthy();
  });

  it("says the outcome when no repair was needed", async () => {
    const { skills, runSkill, user } = setup();
    act(() => void skills.save(skillOf(mailPlan(), { id: "skill_mail", name: "Mail bob" })));
    const failed = traceOf(mailPlan());
    failed.steps[1].success = false;
    runSkill.mockImplementationOnce(async (_id, _values, onComplete) => {
      onComplete({ trace: failed, tokens: 0, skill: undefined });
      return { repairs: [], planId: "plan_x" };
    });
    await user.click(screen.getByRole("button", { name: "Run" }));
    await user.click(
      within(screen.getByRole("dialog", { name: "Run “Mail bob”" })).getByRole("button", { name: "Run skill" }),
    );
    await waitFor(() => expect(status()).toBe("Skill “Mail bob” finished with 1 unrecovered step(s)."));
  });

  it("opens a skill's run form on the open-skill-run event", async () => {
    const { skills } = setup();
    act(() => void skills.save(withRecipient));
    act(() => void window.dispatchEvent(new CustomEvent(OPEN_SKILL_RUN_EVENT, { detail: { skillId: "skill_mail" } })));
    expect(screen.getByRole("dialog", { name: "Run “Mail someone”" })).toBeTruthy();
  });
});

describe("a skill's versions", () => {
  /** A skill whose plan was replaced twice: by a kept repair, then by a second one. */
  function withTwoVersions(skills: SkillService) {
    const first = mailPlan();
    const second = structuredClone(first);
    second.phases[0].steps[1].action = "press";
    const third = structuredClone(second);
    third.phases[0].steps[0].params.text = "carol";
    act(() => {
      skills.save(skillOf(first, { id: "skill_mail", name: "Mail bob" }));
      skills.appendVersion("skill_mail", second, "s2: clicked Send by name");
      skills.appendVersion("skill_mail", third, "s1: typed the new address");
    });
    return { first, second, third };
  }
  const at = new Date(100).toLocaleString();
  const rows = () =>
    within(screen.getByRole("list", { name: "Versions of Mail bob" }))
      .getAllByRole("listitem")
      .map((row) => [row.querySelector("span")!.textContent, within(row).getByRole("button").textContent]);

  it("lists each stored version as v{n} · date · what it holds, with its roll-back, newest first", () => {
    const { skills } = setup();
    withTwoVersions(skills);
    expect(rows()).toEqual([
      [`v2 · ${at} · s2: clicked Send by name`, "Roll back to v2"],
      [`v1 · ${at} · the plan as first saved`, "Roll back to v1"],
    ]);
    expect(screen.getByText("v3")).toBeTruthy();
  });

  it.each([
    {
      answer: "Yes",
      rowsAfter: [
        [`v3 · ${at} · s1: typed the new address`, "Roll back to v3"],
        [`v2 · ${at} · s2: clicked Send by name`, "Roll back to v2"],
        [`v1 · ${at} · the plan as first saved`, "Roll back to v1"],
      ],
      current: "v4",
      plan: "first" as const,
      status: "Rolled back “Mail bob” to v1.",
    },
    {
      answer: "Cancel",
      rowsAfter: [
        [`v2 · ${at} · s2: clicked Send by name`, "Roll back to v2"],
        [`v1 · ${at} · the plan as first saved`, "Roll back to v1"],
      ],
      current: "v3",
      plan: "third" as const,
      status: null,
    },
  ])("asks before rolling back; $answer", async ({ answer, rowsAfter, current, plan, status: said }) => {
    const { skills, user } = setup();
    const plans = withTwoVersions(skills);
    await user.click(screen.getByRole("button", { name: "Roll back to v1" }));
    const question = screen.getByRole("alertdialog", {
      name: "Roll back Mail bob to v1? The current plan stays as a version.",
    });
    expect(skills.get("skill_mail")!.versions).toHaveLength(2);
    await user.click(within(question).getByRole("button", { name: answer }));
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(rows()).toEqual(rowsAfter);
    expect(screen.getByText(current)).toBeTruthy();
    const stored = skills.get("skill_mail")!;
    expect(stored.plan).toEqual(plans[plan]);
    // The plan that was current is kept as the newest version, so nothing is lost.
    if (answer === "Yes") expect(stored.versions.at(-1)!.plan).toEqual(plans.third);
    expect(screen.queryByRole("status")?.textContent ?? null).toBe(said);
  });
});

describe("repeated version numbers", () => {
  it("rolls each repeated v21 row back to the version it shows", async () => {
    const { skills, user } = setup();
    const planOf = (goal: string) => ({ ...mailPlan(), goal });
    act(() => {
      skills.save(skillOf(planOf("goal 0"), { id: "skill_mail", name: "Mail bob" }));
      for (let i = 1; i <= 23; i++) skills.appendVersion("skill_mail", planOf(`goal ${i}`), `repair ${i}`);
    });
    const buttons = () =>
      within(screen.getByRole("list", { name: "Versions of Mail bob" })).getAllByRole("button", {
        name: "Roll back to v21",
      });
    expect(buttons()).toHaveLength(3);
    // Newest first: the rows hold goals 22, 21 and 20, each noted with the repair that made it.
    expect(buttons()[0].closest("li")!.textContent).toContain("repair 22");
    await user.click(buttons()[0]);
    await user.click(within(screen.getByRole("alertdialog")).getByRole("button", { name: "Yes" }));
    expect(skills.get("skill_mail")!.plan.goal).toBe("goal 22");
    expect(status()).toBe("Rolled back “Mail bob” to v21.");
    await user.click(buttons()[3]);
    await user.click(within(screen.getByRole("alertdialog")).getByRole("button", { name: "Yes" }));
    expect(skills.get("skill_mail")!.plan.goal).toBe("goal 20");
  });

  it.each([
    { appended: 1, what: "a version appended while the question is open, dropping the oldest" },
    { appended: 3, what: "three versions appended while the question is open" },
  ])("rolls back to the row's version after $what", async ({ appended }) => {
    const { skills, user } = setup();
    const planOf = (goal: string) => ({ ...mailPlan(), goal });
    act(() => {
      skills.save(skillOf(planOf("goal 0"), { id: "skill_mail", name: "Mail bob" }));
      for (let i = 1; i <= 20; i++) skills.appendVersion("skill_mail", planOf(`goal ${i}`), `repair ${i}`);
    });
    // Twenty versions are kept: each one appended drops the oldest, and the row of v5 holds goal 4; its place moves once versions are appended or dropped.
    await user.click(screen.getByRole("button", { name: "Roll back to v5" }));
    act(() => {
      for (let i = 0; i < appended; i++) skills.appendVersion("skill_mail", planOf(`late ${i}`), `late repair ${i}`);
    });
    await user.click(within(screen.getByRole("alertdialog")).getByRole("button", { name: "Yes" }));
    expect(skills.get("skill_mail")!.plan.goal).toBe("goal 4");
  });
});

describe("the list", () => {
  it("searches only above three skills, and queues, clones and deletes with their status lines", async () => {
    const { skills, enqueueSkill, user } = setup();
    expect(
      screen.getByText("No skills yet. Run a mission (or replay a macro) successfully, then “Save as skill”."),
    ).toBeTruthy();
    act(() => {
      for (const name of ["Mail bob", "Mail carol", "Backup"])
        skills.save(skillOf(mailPlan(), { id: `skill_${name}`, name }));
    });
    expect(screen.queryByRole("searchbox", { name: "Search skills" })).toBeNull();
    act(() => void skills.save(skillOf(mailPlan(), { id: "skill_rec", name: "Archive", sourceRecordingId: "rec_1" })));
    expect(screen.getByText("from Morning mail")).toBeTruthy();
    await user.type(screen.getByRole("searchbox", { name: "Search skills" }), "zzz");
    expect(screen.getByText("No skills match “zzz”.")).toBeTruthy();
    await user.clear(screen.getByRole("searchbox", { name: "Search skills" }));

    const card = screen.getByText("Backup").closest("li")!;
    await user.click(within(card).getByRole("button", { name: "Queue" }));
    expect(status()).toBe("Queued “Backup” — run the queue from Insights → Queue.");
    expect(enqueueSkill).toHaveBeenCalledWith("skill_Backup", "Backup", {});
    await user.click(within(card).getByRole("button", { name: "Clone" }));
    expect(status()).toBe("Skill cloned.");
    await user.click(within(card).getByRole("button", { name: "Delete" }));
    expect(status()).toBe("Skill removed.");
    expect(screen.getByText("4 saved")).toBeTruthy();
  });
});

describe("importing a skills file with skills that cannot run", () => {
  it("lists the good skill and says how many were imported", async () => {
    const { user } = setup();
    const good = skillOf(mailPlan(), { id: "skill_good", name: "Good skill" });
    const bad = [{}, { ...mailPlan(), phases: "x" }, { ...mailPlan(), phases: [null] }].map((plan, i) => ({
      ...good,
      id: `skill_bad_${i}`,
      name: `Bad ${i}`,
      plan,
    }));
    const file = new File([JSON.stringify({ skills: [good, ...bad] })], "skills.json", { type: "application/json" });
    await user.upload(screen.getByTestId("Import file"), file);
    await waitFor(() => expect(status()).toBe("Imported 1 skill(s)."));
    expect(screen.getByText("Good skill")).toBeTruthy();
    expect(screen.queryByText("Bad 0")).toBeNull();
    expect(screen.getByText("1 saved")).toBeTruthy();
  });
});
