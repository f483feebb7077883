// @vitest-environment jsdom
import { act, cleanup, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { LiveDriver } from "../../missions/live/liveTypes";
import { candidate as walkCandidate, walkFixture } from "../walkthrough/walkthrough.testkit";
import type { AgendaStatus, WalkthroughResult, WalkthroughState } from "../walkthrough/walkthroughTypes";
import { TailorPanel } from "./TailorPanel";
import { WalkthroughDialog } from "./WalkthroughDialog";
import { candidate, panelKit } from "./panel.testkit";
import { PendingQuestion } from "./walk/walkQuestion";
import { agendaStep, fakeWalkPort, message, walkState } from "../../testing/walkPortFixture";
import { liveSession } from "../../testing/livePanelFixture";

afterEach(cleanup);

type Fake = ReturnType<typeof fakeWalkPort>;

async function opened(started: Partial<WalkthroughState> = {}) {
  const fake = fakeWalkPort(started);
  const onClose = vi.fn();
  render(<WalkthroughDialog port={fake.port} candidateId="cand_1" onClose={onClose} />);
  await screen.findByTestId("walk-driver");
  return { ...fake, onClose };
}

const dialog = () => screen.getByRole("dialog", { name: "Tailor walkthrough" });
const button = (name: string) => within(dialog()).getByRole("button", { name });

describe("the agenda", () => {
  it("shows a status dot per step and the mode choice only on pending steps", async () => {
    const statuses: AgendaStatus[] = ["done", "active", "needs_repair", "skipped", "pending"];
    const fake = await opened({
      agenda: statuses.map((status, index) => agendaStep(index, { status })),
      currentIndex: 1,
    });
    const rows = screen.getAllByTestId("walk-step");
    expect(rows.map((row) => within(row).getByRole("img").getAttribute("aria-label"))).toEqual([
      "done",
      "in progress",
      "needs repair",
      "skipped",
      "to do",
    ]);
    expect(rows[1].getAttribute("aria-current")).toBe("step");
    expect(screen.getAllByRole("group", { name: /^Mode for step/ }).map((g) => g.getAttribute("aria-label"))).toEqual([
      "Mode for step 5",
    ]);
    const modes = within(rows[4]).getAllByRole("button").slice(-3);
    expect(modes.map((b) => [b.textContent, b.getAttribute("title"), b.getAttribute("aria-pressed")])).toEqual([
      ["I'll do this", "Tailor performs the step and verifies it", "true"],
      ["You do this", "You click; Tailor records the target (nothing is stored for passwords)", "false"],
      ["Ask", "Tailor asks one clarifying question first", "false"],
    ]);
    await userEvent.click(within(rows[4]).getByRole("button", { name: "You do this" }));
    expect(fake.walk.setMode).toHaveBeenCalledWith(4, "user");
    await userEvent.click(within(rows[3]).getByRole("button", { name: "4. Step 4" }));
    expect(fake.walk.select).toHaveBeenCalledWith(3);
  });

  it("edits a step's text and its input label", async () => {
    const fake = await opened({ agenda: [agendaStep(0), agendaStep(1, { description: "Type the invoice number" })] });
    const row = screen.getAllByTestId("walk-step")[1];
    await userEvent.click(within(row).getByRole("button", { name: "Edit" }));
    const text = within(row).getByRole("textbox", { name: "Step text" });
    await userEvent.clear(text);
    await userEvent.type(text, "Type the invoice id");
    await userEvent.click(within(row).getByRole("button", { name: "Save" }));
    expect(fake.walk.editStep).toHaveBeenCalledWith(1, "Type the invoice id");

    await userEvent.click(within(row).getByRole("button", { name: "Input label" }));
    await userEvent.type(within(row).getByRole("textbox", { name: "Input label" }), "Invoice number");
    await userEvent.click(within(row).getByRole("button", { name: "Save" }));
    expect(fake.walk.markParameter).toHaveBeenCalledWith(1, "Invoice number");
  });
});

describe("Live Mode in the dialog", () => {
  it("keeps the last 8 messages in view, as text", async () => {
    const messages = Array.from({ length: 12 }, (_, i) => message(i + 1));
    messages[11] = message(12, { content: "<img src=x onerror=alert(1)> done" });
    await opened({ session: liveSession({ messages }) });
    const log = within(dialog()).getByRole("log");
    expect(log.textContent).not.toContain("message 4");
    expect([...log.children].map((row) => row.textContent)).toEqual([
      "message 5",
      "message 6",
      "message 7",
      "message 8",
      "message 9",
      "message 10",
      "message 11",
      "<img src=x onerror=alert(1)> done",
    ]);
    expect(log.querySelector("img")).toBeNull();
  });

  const drivers: [LiveDriver, string][] = [
    ["user", "Invoice entry · you're driving"],
    ["ai", "Invoice entry · Tailor acting"],
    ["idle", "Invoice entry"],
  ];
  it.each(drivers)("says who is driving (%s)", async (driver, line) => {
    await opened({ session: liveSession({ driver }) });
    expect(screen.getByTestId("walk-driver").textContent).toBe(line);
  });

  it("answers the guided question, the model's own question and a pending confirmation", async () => {
    const fake = await opened({
      session: liveSession({
        messages: [message(1, { content: "Is the invoice number fixed?", question: true })],
        pendingGuidedQuestion: { messageId: "m1", stepSeq: 1 },
        pendingConfirmation: { actionType: "click", category: "send", reason: "sends the message" },
      }),
    });
    await userEvent.click(button("It changes each run"));
    expect(fake.walk.answerQuestion).toHaveBeenLastCalledWith("varies");
    await userEvent.type(within(dialog()).getByRole("textbox", { name: "Reply to Tailor" }), "INV-1042{Enter}");
    expect(fake.walk.answerQuestion).toHaveBeenLastCalledWith("INV-1042");

    const confirmation = within(dialog()).getByRole("alertdialog");
    expect(confirmation.textContent).toContain("click · sends the message");
    await userEvent.click(within(confirmation).getByRole("button", { name: "Confirm" }));
    expect(fake.walk.confirmPending).toHaveBeenCalledOnce();
    await userEvent.click(within(confirmation).getByRole("button", { name: "Cancel" }));
    expect(fake.walk.cancelPending).toHaveBeenCalledOnce();
  });
});

describe("the step controls", () => {
  type Check = (fake: Fake) => void;
  const cases: [string, AgendaStatus, string, Check][] = [
    ["runs a pending step", "pending", "Do this step", (f) => expect(f.walk.runCurrent).toHaveBeenCalledOnce()],
    [
      "hands a pending step to the user",
      "pending",
      "Hand over to me",
      (f) => {
        expect(f.walk.setMode).toHaveBeenCalledWith(0, "user");
        expect(f.walk.runCurrent).toHaveBeenCalledOnce();
      },
    ],
    [
      "asks first",
      "pending",
      "Ask first",
      (f) => {
        expect(f.walk.setMode).toHaveBeenCalledWith(0, "ask");
        expect(f.walk.runCurrent).toHaveBeenCalledOnce();
      },
    ],
    [
      "runs a step needing repair again",
      "needs_repair",
      "Do this step",
      (f) => expect(f.walk.runCurrent).toHaveBeenCalled(),
    ],
    [
      "ends the user's step",
      "active",
      "I'm done with this step",
      (f) => expect(f.walk.completeCurrent).toHaveBeenCalled(),
    ],
    ["accepts a done step", "done", "Looks right — next", (f) => expect(f.walk.completeCurrent).toHaveBeenCalled()],
    ["skips", "pending", "Skip", (f) => expect(f.walk.skipCurrent).toHaveBeenCalled()],
    ["redoes", "done", "Redo", (f) => expect(f.walk.redoCurrent).toHaveBeenCalled()],
    [
      "marks a verification point",
      "done",
      "Verify here",
      (f) => expect(f.walk.markVerificationPoint).toHaveBeenCalledWith(0, true),
    ],
    ["pauses", "active", "Pause", (f) => expect(f.walk.pause).toHaveBeenCalled()],
    [
      "finishes under the suggested name",
      "done",
      "Finish",
      (f) => expect(f.walk.finish).toHaveBeenCalledWith(undefined),
    ],
  ];
  it.each(cases)("%s", async (_name, status, label, check) => {
    const fake = await opened({ agenda: [agendaStep(0, { status }), agendaStep(1)] });
    await userEvent.click(button(label));
    check(fake);
  });

  it("offers only the buttons that fit the current step", async () => {
    const shown = async (status: AgendaStatus) => {
      const fake = fakeWalkPort();
      fake.set(walkState({ agenda: [agendaStep(0, { status })] }));
      const view = render(<WalkthroughDialog port={fake.port} candidateId="cand_1" onClose={() => undefined} />);
      const names = within(view.getByLabelText("Current step"))
        .getAllByRole("button")
        .map((b) => b.textContent);
      view.unmount();
      return names;
    };
    expect(await shown("pending")).toEqual(["Do this step", "Hand over to me", "Ask first", "Verify here", "Skip"]);
    expect(await shown("active")).toEqual(["I'm done with this step", "Verify here", "Skip", "Redo", "Show me"]);
    expect(await shown("done")).toEqual(["Looks right — next", "Verify here", "Skip", "Redo", "Show me"]);
    expect(await shown("skipped")).toEqual(["Verify here", "Redo"]);
  });

  it("sends a correction with Show me, inserts steps and finishes under a given name", async () => {
    const fake = await opened({ agenda: [agendaStep(0, { status: "done" })] });
    await userEvent.type(within(dialog()).getByRole("textbox", { name: "Correction" }), "Use the Total field");
    await userEvent.click(button("Show me"));
    expect(fake.walk.showMe).toHaveBeenCalledWith("Use the Total field");

    await userEvent.type(within(dialog()).getByRole("textbox", { name: "New step" }), "Check the total");
    await userEvent.click(button("Insert step"));
    expect(fake.walk.insertStep).toHaveBeenLastCalledWith(0, "Check the total", { manual: false });
    await userEvent.click(button("I always do this manually"));
    expect(fake.walk.insertStep).toHaveBeenLastCalledWith(0, "", { manual: true });

    await userEvent.type(within(dialog()).getByRole("textbox", { name: "Macro name" }), "Invoices");
    await userEvent.click(button("Finish"));
    expect(fake.walk.finish).toHaveBeenCalledWith("Invoices");
  });

  it("resumes a paused session, and aborts and closes", async () => {
    const fake = await opened({ session: liveSession({ status: "paused" }) });
    await userEvent.click(button("Resume"));
    expect(fake.walk.resume).toHaveBeenCalledOnce();
    await userEvent.click(button("Abort"));
    expect(fake.walk.abort).toHaveBeenCalledOnce();
    expect(fake.onClose).toHaveBeenCalledOnce();
  });

  it("shows what an operation threw and the walkthrough's kept error", async () => {
    const fake = await opened();
    fake.walk.pause.mockImplementation(() => {
      throw new Error("No live session to pause.");
    });
    await userEvent.click(button("Pause"));
    expect(within(dialog()).getByRole("alert").textContent).toBe("No live session to pause.");
    fake.walk.finish.mockRejectedValueOnce(new Error("Recording failed"));
    await userEvent.click(button("Finish"));
    expect((await within(dialog()).findByRole("alert")).textContent).toBe("Recording failed");

    await userEvent.click(button("Skip"));
    act(() => fake.set(walkState({ lastError: "Live Mode could not act: window gone" })));
    expect(within(dialog()).getByRole("alert").textContent).toBe("Live Mode could not act: window gone");
  });
});

describe("the result", () => {
  const cases: [string, WalkthroughResult, string[]][] = [
    [
      "a plan with issues",
      { recordingId: "rec_1", planIssues: ["phase 1 step 2 type: type requires params.text"] },
      ["Macro saved; the plan needs edits before it can run.", "phase 1 step 2 type: type requires params.text"],
    ],
    [
      "a stored plan",
      { recordingId: "rec_1", planId: "plan_1", historyEntryId: "hist_1", planIssues: [] },
      ["Walked: the macro is saved and its plan is in the mission history."],
    ],
    [
      "a macro without steps",
      { recordingId: "rec_1", planIssues: [] },
      ["Macro saved; it holds no step to plan, so no plan was stored."],
    ],
  ];
  it.each(cases)("reads %s", async (_name, result, lines) => {
    const fake = await opened({ status: "finished", result });
    const shown = within(screen.getByRole("region", { name: "Walkthrough result" }));
    expect([
      shown.getByTestId("walk-result").textContent,
      ...shown.queryAllByRole("listitem").map((li) => li.textContent),
    ]).toEqual(lines);
    await userEvent.click(button("Back to the candidates"));
    expect(fake.walk.dismiss).toHaveBeenCalledOnce();
    expect(fake.onClose).toHaveBeenCalledOnce();
  });
});

describe("starting", () => {
  function realDialog(options: Parameters<typeof walkFixture>[0] = {}) {
    const question = new PendingQuestion();
    const fixture = walkFixture({ ...options, privacy: { ...options.privacy, confirm: question.ask } });
    // The fixture's Live Mode reports the fields the walkthrough reads; the dialog shows a whole session.
    const partial = fixture.live.getState.bind(fixture.live);
    fixture.live.getState = () => {
      const { session } = partial();
      return { session: session && liveSession(session) };
    };
    const onClose = vi.fn();
    render(<WalkthroughDialog port={{ walk: fixture.walkthrough, question }} candidateId="cand_1" onClose={onClose} />);
    return { ...fixture, onClose };
  }

  it("shows why a walkthrough cannot start", async () => {
    realDialog({ candidates: [walkCandidate({ surfaces: [{ id: "s", label: "Mail", kind: "app" }] })] });
    expect((await screen.findByRole("alert")).textContent).toBe(
      "Bind at least one surface to a tracked window before walking.",
    );
    expect(screen.queryByTestId("walk-step")).toBeNull();
  });

  it("asks in the page before a local-only candidate goes to a cloud model; no starts nothing", async () => {
    const f = realDialog({ privacy: { isLocalOnly: () => true } });
    const ask = await screen.findByRole("alertdialog");
    expect(ask.textContent).toContain(
      "This candidate comes from local-only documents. Walking it sends its steps to Cloud Co. Continue?",
    );
    await userEvent.click(within(ask).getByRole("button", { name: "Cancel" }));
    await waitFor(() => expect(f.onClose).toHaveBeenCalledOnce());
    expect(f.live.started).toBeNull();
    expect(f.timeline).toEqual([]);
  });

  it("starts the local-only walk the user agrees to", async () => {
    const f = realDialog({ privacy: { isLocalOnly: () => true } });
    await userEvent.click(within(await screen.findByRole("alertdialog")).getByRole("button", { name: "Continue" }));
    expect((await screen.findAllByTestId("walk-step")).map((row) => row.textContent?.slice(0, 20))).toEqual([
      "1. Open the mailEdit",
      "2. Copy the invoice ",
      "3. Type it into the ",
    ]);
    expect(f.live.started?.primary).toBe("w_mail");
    expect(f.onClose).not.toHaveBeenCalled();
  });

  it("shows the candidate's walkthrough again without starting it anew", async () => {
    const fake = fakeWalkPort();
    fake.set(walkState({ agenda: [agendaStep(0, { status: "done" })] }));
    render(<WalkthroughDialog port={fake.port} candidateId="cand_1" onClose={() => undefined} />);
    expect(screen.getAllByTestId("walk-step")[0].getAttribute("data-status")).toBe("done");
    expect(fake.walk.start).not.toHaveBeenCalled();
  });
});

describe("Walk it on a candidate card", () => {
  const surfaces = (bound: boolean[]) =>
    bound.map((on, i) => ({
      id: `s${i}`,
      label: `Window ${i}`,
      kind: "app" as const,
      ...(on && { boundWindowId: `w${i}` }),
    }));

  function panel(props: { intent?: "walk"; candidateId?: string } = {}) {
    const kit = panelKit({
      candidates: [
        candidate("cand_1", { title: "Invoice entry", surfaces: surfaces([true, true]) }),
        candidate("cand_2", { title: "Half bound", surfaces: surfaces([true, false]) }),
        candidate("cand_3", { title: "No windows", surfaces: [] }),
      ],
    });
    const fake = fakeWalkPort();
    render(
      <TailorPanel
        services={{ ...kit.services, walkthrough: fake.port }}
        onClose={() => undefined}
        intent="candidates"
        {...props}
      />,
    );
    return fake;
  }

  it("is enabled only when every window is bound, and opens the dialog on that candidate", async () => {
    const fake = panel();
    const cards = await screen.findAllByTestId("tailor-candidate");
    const walkIt = cards.map((card) => within(card).getByRole("button", { name: "Walk it" }) as HTMLButtonElement);
    expect(walkIt.map((b) => b.disabled)).toEqual([false, true, true]);
    expect(screen.queryByRole("dialog", { name: "Tailor walkthrough" })).toBeNull();
    await userEvent.click(walkIt[0]);
    expect(await screen.findByTestId("walk-driver")).toBeTruthy();
    expect(fake.walk.start).toHaveBeenCalledWith("cand_1");
    await userEvent.click(button("Close"));
    expect(screen.queryByRole("dialog", { name: "Tailor walkthrough" })).toBeNull();
  });

  it("opens the dialog at once on the intent walk", async () => {
    const fake = panel({ intent: "walk", candidateId: "cand_1" });
    expect(await screen.findByRole("dialog", { name: "Tailor walkthrough" })).toBeTruthy();
    expect(fake.walk.start).toHaveBeenCalledWith("cand_1");
  });

  it("stays disabled without a walkthrough", async () => {
    const kit = panelKit({ candidates: [candidate("cand_1", { surfaces: surfaces([true]) })] });
    render(<TailorPanel services={kit.services} onClose={() => undefined} intent="walk" candidateId="cand_1" />);
    const card = await screen.findByTestId("tailor-candidate");
    expect((within(card).getByRole("button", { name: "Walk it" }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.queryByRole("dialog", { name: "Tailor walkthrough" })).toBeNull();
  });
});
