// @vitest-environment jsdom
import { act, cleanup, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { MissionCandidate } from "../candidates/candidateTypes";
import { evaluatePromotionGate } from "../candidates/promotionGate";
import { samplePlan as compiledPlan } from "../../testing/fakeWorkflowEngine";
import { recordedStep, recordingOf } from "../../testing/macroRecordingFixture";
import { actionPorts as portsOver, dryRunReport } from "./candidateActions.testkit";
import { TailorPanel } from "./TailorPanel";
import type { TailorPanelProps } from "./TailorPanelView";
import { candidate, panelKit } from "./panel.testkit";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

/** Two phases and three steps compiled; the walked macro types in the bound window. */
const actionPorts = () =>
  portsOver({
    plan: compiledPlan,
    recording: recordingOf([recordedStep(1, "type", { text: "2026-11" }, { recordedWindowId: "native_7" })], {
      recordingId: "rec_walk",
    }),
  });

const BOUND = [{ id: "surf_erp", label: "The ERP window", kind: "app" as const, boundWindowId: "native_7" }];

/** The panel on its candidates tab with the real promotion gate over the fake candidates. */
function show(candidates: MissionCandidate[], props: Partial<TailorPanelProps> = {}) {
  const actions = actionPorts();
  const kit = panelKit({ candidates, actions: actions.ports });
  kit.candidates.promotionGate.mockImplementation((id: string, planValid: boolean) => {
    const found = kit.candidates.get(id);
    return found ? evaluatePromotionGate({ candidate: found, planValid, requiredEvidenceRatio: 0.5 }) : null;
  });
  render(<TailorPanel services={kit.services} intent="candidates" onClose={() => undefined} {...props} />);
  return { kit, ...actions, card: () => within(screen.getByTestId("tailor-candidate")) };
}

/** A walked, bound candidate whose compiled plan is in the history: the gate lets it through. */
function compiled(actions: ReturnType<typeof actionPorts>, patch: Partial<MissionCandidate> = {}) {
  const entry = actions.ports.history.recordPlan({ ...compiledPlan(), id: "plan_c" });
  return candidate("c", {
    surfaces: BOUND,
    planId: "plan_c",
    historyEntryId: entry.id,
    readiness: "walked",
    walkedAt: 5,
    recordingId: "rec_walk",
    ...patch,
  });
}

/** The plan editor arrives as its own chunk; its first import in a test run is slow. */
const CHUNK_WAIT = { timeout: 5000 };
const CHUNK_TEST = { timeout: 15000 };

const PROMOTIONS = ["Save as skill", "Schedule", "Queue"];

describe("compiling a candidate", () => {
  it("shows the compile line, then the counts, and keeps the bound plan in the history", CHUNK_TEST, async () => {
    const view = show([candidate("c", { surfaces: BOUND, suggestedCadence: "weekly" })]);
    let finish = (_plan: ReturnType<typeof compiledPlan>) => undefined as void;
    view.ports.compiler.compile.mockImplementationOnce(() => new Promise((resolve) => (finish = resolve)));
    await userEvent.click(view.card().getByRole("button", { name: "Compile" }));
    expect(view.card().getByTestId("candidate-status").textContent).toBe("Compiling with the org matrix injected…");
    expect(view.ports.compiler.compile).toHaveBeenCalledWith("Do c", expect.any(Function), {
      executionTarget: { kind: "host" },
      tailorSourced: true,
    });

    await act(async () => finish(compiledPlan()));
    expect(view.card().getByTestId("candidate-status").textContent).toBe(
      "Compiled: 2 phase(s), 3 step(s). Open in Define to review or Run now.",
    );
    const stored = view.kit.candidates.get("c");
    const entry = view.ports.history.getById(stored?.historyEntryId ?? "");
    expect(stored?.planId).toBe("plan_sample");
    expect(entry?.plan.metadata).toEqual({ tailorCandidateId: "c", suggestedCadence: "weekly", source: "tailor" });
    expect(entry?.plan.phases[0].steps[0].params.windowId).toBe("native_7");
    expect(view.ports.timeline.appendTimeline).toHaveBeenCalledWith({
      type: "generate",
      subjectId: "c",
      outcome: "compiled",
      note: "2 phase(s), 3 step(s)",
    });
    expect(await view.card().findAllByRole("button", { name: "Rename phase" }, CHUNK_WAIT)).toHaveLength(2);

    // Walking stores a plan of its own; the line spoke of the compiled one and goes with it.
    act(() => view.kit.candidates.update("c", (c) => ({ ...c, planId: "plan_walked" })));
    expect(view.card().queryByTestId("candidate-status")).toBeNull();
  });

  it("says why a compile failed and keeps the candidate without a plan", async () => {
    const view = show([candidate("c")]);
    view.ports.compiler.compile.mockRejectedValueOnce(new Error("planner unreachable"));
    await userEvent.click(view.card().getByRole("button", { name: "Compile" }));
    expect(view.card().getByTestId("candidate-status").textContent).toBe("Compile failed: planner unreachable");
    expect(view.kit.candidates.get("c")?.planId).toBeUndefined();
    expect(view.ports.history.recordPlan).not.toHaveBeenCalled();
  });

  it("asks before sending local-only evidence to a cloud model, and compiles nothing when declined", async () => {
    const view = show([candidate("c")]);
    view.privacy.localOnly = true;
    await userEvent.click(view.card().getByRole("button", { name: "Compile" }));
    const question = screen.getByRole("alertdialog");
    expect(within(question).getByText(/local-only/).textContent).toBe(
      "This candidate comes from local-only documents. Compiling sends its goal text to Cloud Planner. Continue?",
    );
    await userEvent.click(within(question).getByRole("button", { name: "Cancel" }));
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(view.ports.compiler.compile).not.toHaveBeenCalled();

    await userEvent.click(view.card().getByRole("button", { name: "Compile" }));
    await userEvent.click(screen.getByRole("button", { name: "Continue" }));
    expect(view.ports.compiler.compile).toHaveBeenCalledOnce();
  });

  it("refuses local-only evidence while cloud models are off for Tailor, and asks nothing of a local model", async () => {
    const view = show([candidate("c")]);
    view.privacy.localOnly = true;
    view.privacy.cloudAllowed = false;
    await userEvent.click(view.card().getByRole("button", { name: "Compile" }));
    expect(view.card().getByTestId("candidate-status").textContent).toBe(
      "Cloud models are off for Tailor (Settings → Models → Tailor).",
    );
    expect(view.ports.compiler.compile).not.toHaveBeenCalled();

    view.privacy.modelIsLocal = true;
    await userEvent.click(view.card().getByRole("button", { name: "Compile" }));
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(view.ports.compiler.compile).toHaveBeenCalledOnce();
  });
});

describe("editing the compiled plan", () => {
  it("replaces the plan in the history, marks the candidate edited and records the edit", CHUNK_TEST, async () => {
    const actions = actionPorts();
    const kit = panelKit({ candidates: [compiled(actions)], actions: actions.ports });
    render(<TailorPanel services={kit.services} intent="candidates" onClose={() => undefined} />);
    const card = within(screen.getByTestId("tailor-candidate"));
    await userEvent.click((await card.findAllByRole("button", { name: "Rename phase" }, CHUNK_WAIT))[0]);
    await userEvent.type(card.getByRole("textbox", { name: "Rename phase" }), " now{Enter}");

    const stored = kit.candidates.get("c");
    expect(stored?.userEdited).toBe(true);
    expect(card.getByText("edited")).toBeTruthy();
    expect(actions.entries.size).toBe(1);
    expect(actions.ports.history.getById(stored?.historyEntryId ?? "")?.plan.phases[0].label).toBe("Open report now");
    expect(actions.ports.timeline.appendTimeline).toHaveBeenCalledWith(
      expect.objectContaining({ type: "generate", subjectId: "c", outcome: "edited" }),
    );
  });
});

describe("the promotions behind the gate", () => {
  it("keeps Save as skill, Schedule and Queue disabled with the gate's reasons until it is ok", () => {
    show([candidate("c", { surfaces: [{ ...BOUND[0], boundWindowId: undefined }], readiness: "needs_binding" })]);
    const card = within(screen.getByTestId("tailor-candidate"));
    for (const name of PROMOTIONS) expect(card.getByRole("button", { name })).toHaveProperty("disabled", true);
    expect(card.getByTestId("candidate-gate").textContent).toBe(
      "Promotion gate: every surface must be bound to a window; the compiled plan must pass validation; " +
        "walk it once or run a passing dry run",
    );
  });

  it("queues the plan, promotes the candidate as queued and says where it went", async () => {
    const actions = actionPorts();
    const kit = panelKit({ candidates: [compiled(actions)], actions: actions.ports });
    kit.candidates.promotionGate.mockReturnValue({ ok: true, reasons: [] });
    render(<TailorPanel services={kit.services} intent="candidates" onClose={() => undefined} />);
    await userEvent.click(screen.getByRole("button", { name: "Queue" }));
    expect(actions.ports.queue.enqueuePlan).toHaveBeenCalledWith(
      expect.objectContaining({ id: "plan_c" }),
      "Candidate c",
    );
    expect(kit.candidates.markPromoted).toHaveBeenCalledWith("c", "queue");
    expect(screen.getByRole("status").textContent).toBe("Queued (Insights → Queue).");
  });

  it("hands the plan's history entry to the frame's scheduler", async () => {
    const actions = actionPorts();
    const onSchedule = vi.fn();
    const kit = panelKit({ candidates: [compiled(actions)], actions: actions.ports });
    kit.candidates.promotionGate.mockReturnValue({ ok: true, reasons: [] });
    render(
      <TailorPanel services={kit.services} intent="candidates" onSchedule={onSchedule} onClose={() => undefined} />,
    );
    await userEvent.click(screen.getByRole("button", { name: "Schedule" }));
    expect(onSchedule).toHaveBeenCalledWith(kit.candidates.get("c")?.historyEntryId);
  });

  it("saves the walked recording as a draft skill from a stand-in session and promotes the candidate", async () => {
    const actions = actionPorts();
    const kit = panelKit({ candidates: [compiled(actions, { goalText: "Close the month." })], actions: actions.ports });
    kit.candidates.promotionGate.mockReturnValue({ ok: true, reasons: [] });
    render(<TailorPanel services={kit.services} intent="candidates" onClose={() => undefined} />);
    await userEvent.click(screen.getByRole("button", { name: "Save as skill" }));

    const session = {
      id: "live_tailor_c_7000",
      startedAt: 7000,
      messages: [{ role: "user", content: "Close the month." }],
    };
    const recording = actions.recordings.get("rec_walk");
    expect(actions.ports.skillCards.draftSkillCard).toHaveBeenCalledWith(session, recording);
    expect(actions.ports.skillCards.createDraftSkill).toHaveBeenCalledWith(
      expect.objectContaining({ suggestedName: "Close the month" }),
      recording,
      session,
      ["period"],
      {},
    );
    expect(kit.candidates.markPromoted).toHaveBeenCalledWith("c", "skill", { skillId: "skill_1" });
    expect(screen.getByRole("status").textContent).toBe(
      'Saved as the draft skill "Close the month" — its first verified replay promotes it to a trusted skill.',
    );
  });

  it("sends the user to Skills with the reason when there is no walked recording", async () => {
    const actions = actionPorts();
    const onOpenSkills = vi.fn();
    const kit = panelKit({ candidates: [compiled(actions, { recordingId: "rec_gone" })], actions: actions.ports });
    kit.candidates.promotionGate.mockReturnValue({ ok: true, reasons: [] });
    render(
      <TailorPanel services={kit.services} intent="candidates" onOpenSkills={onOpenSkills} onClose={() => undefined} />,
    );
    await userEvent.click(screen.getByRole("button", { name: "Save as skill" }));
    expect(onOpenSkills).toHaveBeenCalledWith(expect.stringContaining("walk it first"));
    expect(actions.ports.skillCards.draftSkillCard).not.toHaveBeenCalled();
    expect(kit.candidates.markPromoted).not.toHaveBeenCalled();
  });
});

describe("the dry run of the walked macro", () => {
  it.each([
    ["every step resolving", dryRunReport(3, 3), "Dry run passed — every step resolves.", true],
    ["some steps missing their window", dryRunReport(2, 3), "Dry run: 2/3 steps resolvable.", false],
  ])("with %s", async (_name, report, notice, passed) => {
    const actions = actionPorts();
    actions.ports.dryRun.mockResolvedValueOnce(report);
    const kit = panelKit({
      candidates: [compiled(actions, { walkedAt: undefined, readiness: "ready_to_walk" })],
      actions: actions.ports,
    });
    render(<TailorPanel services={kit.services} intent="candidates" onClose={() => undefined} />);
    await userEvent.click(screen.getByRole("button", { name: "Dry run" }));
    expect(actions.ports.dryRun).toHaveBeenCalledWith(actions.recordings.get("rec_walk"));
    expect(screen.getByRole("status").textContent).toBe(notice);
    expect(kit.candidates.get("c")?.dryRunPassedAt).toBe(passed ? 7000 : undefined);
  });

  it("says the recording is gone when the macro library no longer holds it", async () => {
    const actions = actionPorts();
    const kit = panelKit({ candidates: [compiled(actions, { recordingId: "rec_deleted" })], actions: actions.ports });
    render(<TailorPanel services={kit.services} intent="candidates" onClose={() => undefined} />);
    await userEvent.click(screen.getByRole("button", { name: "Dry run" }));
    expect(screen.getByRole("status").textContent).toBe("The walkthrough recording is gone — walk it again.");
    expect(actions.ports.dryRun).not.toHaveBeenCalled();
  });
});
