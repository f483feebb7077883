// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { browserTimers } from "../../../common/clock";
import { fakePanelServices, liveSession, mailSession } from "../../../testing/livePanelFixture";
import type { RecognitionLike } from "../../../ui/dictation";
import type { LiveSessionSnapshot } from "../../live/liveTypes";
import { LiveModePanel } from "./LiveModePanel";

afterEach(cleanup);

function setup(options: Parameters<typeof fakePanelServices>[0] = {}) {
  const fakes = fakePanelServices(options);
  render(<LiveModePanel services={fakes.services} timers={browserTimers} now={() => 1000} />);
  return { ...fakes, user: userEvent.setup() };
}

const status = () => screen.getByRole("status").textContent;
const commandBox = () => screen.getByLabelText("Live command") as HTMLTextAreaElement;

describe("LiveModePanel: target, start and resume", () => {
  it("says how to track a window when none is tracked, and refuses to start", async () => {
    const { live, user } = setup({ tracked: [] });
    expect(
      screen.getByText("No tracked windows yet. Use Desktop Control → OS → select a window → Track."),
    ).toBeTruthy();
    await user.click(screen.getByText("Start Live Session"));
    expect(status()).toBe("Track a native window first, then start Live Mode.");
    expect(live.start).not.toHaveBeenCalled();
  });

  it("starts on the first native window and shows its session", async () => {
    const capture = { ...mailSession, id: "s2", target_window_id: "win_2", target_title: "", target_process: "" };
    const { live, user } = setup({ tracked: [capture, mailSession] });
    expect(screen.getAllByRole("option").map((o) => o.textContent)).toEqual([
      "Choose tracked native window…",
      "Capture · win_2 · app",
      "OS · Inbox - Mail · mail.exe",
    ]);
    await user.click(screen.getByText("Start Live Session"));
    expect(live.start).toHaveBeenCalledWith(["win_2", "native_1"], "native_1");
    expect(screen.getByTitle("Who's driving").textContent).toBe("Idle");
  });

  const draft: LiveSessionSnapshot = {
    id: "live_old",
    startedAt: 0,
    updatedAt: 0,
    status: "idle",
    primaryWindowId: "native_1",
    targetWindowIds: ["native_1"],
    annotations: [],
    navigationContext: [],
    finalizedRecordingId: null,
    commandHistory: [],
    messages: [1, 2, 3].map((ts) => ({ id: `m${ts}`, ts, role: "user" as const, content: "c" })),
    windowFingerprints: [{ windowId: "native_1", title: "Inbox - Mail", process: "mail.exe" }],
  };

  it("offers a stored draft only without a session; Resume restores it, Discard consumes it", async () => {
    const running = setup({ session: liveSession(), draft });
    expect(screen.queryByText("Resume draft live session?")).toBeNull();
    expect(running.store.resumableDraft).not.toHaveBeenCalled();
    cleanup();

    const resumed = setup({ draft });
    expect(screen.getByText(/3 messages · mail\.exe/)).toBeTruthy();
    await resumed.user.click(screen.getByText("Resume"));
    expect(resumed.live.resumeDraft).toHaveBeenCalledWith("live_old");
    expect(status()).toBe("Draft session restored.");
    cleanup();

    const discarded = setup({ draft: { ...draft, windowFingerprints: [] } });
    expect(screen.getByText(/unknown windows/)).toBeTruthy();
    await discarded.user.click(screen.getByText("Discard"));
    expect(discarded.store.markConsumed).toHaveBeenCalledWith("live_old");
    expect(screen.queryByText("Resume draft live session?")).toBeNull();
  });
});

describe("LiveModePanel: the command box", () => {
  it("counts characters and walks the history only from the ends of the text", async () => {
    const { live, user } = setup({ session: liveSession() });
    await user.type(commandBox(), "draft one");
    expect(screen.getByLabelText("Command length").textContent).toBe("9/220");
    commandBox().setSelectionRange(3, 3);
    fireEvent.keyDown(commandBox(), { key: "ArrowUp" });
    expect(commandBox().value).toBe("draft one");
    commandBox().setSelectionRange(0, 0);
    fireEvent.keyDown(commandBox(), { key: "ArrowUp" });
    expect(commandBox().value).toBe("reply to ann");
    fireEvent.keyDown(commandBox(), { key: "ArrowUp", ctrlKey: true });
    expect(commandBox().value).toBe("open inbox");
    commandBox().setSelectionRange(10, 10);
    fireEvent.keyDown(commandBox(), { key: "ArrowDown" });
    fireEvent.keyDown(commandBox(), { key: "ArrowDown", ctrlKey: true });
    expect(commandBox().value).toBe("draft one");
    fireEvent.keyDown(commandBox(), { key: "Enter" });
    expect(live.sendCommand).toHaveBeenCalledWith("draft one");
    expect(commandBox().value).toBe("");
  });

  it("enhances the command with the target's label, undoes it, and says when nothing changed or it failed", async () => {
    const { services, user } = setup({ session: liveSession() });
    const refine = vi.mocked(services.refine);
    refine.mockResolvedValueOnce("Click the Send button in the mail window");
    await user.type(commandBox(), "send it");
    await user.click(screen.getByText("Enhance"));
    expect(refine).toHaveBeenCalledWith("send it", { targetLabel: "OS · Inbox - Mail · mail.exe" });
    expect(commandBox().value).toBe("Click the Send button in the mail window");
    expect(status()).toBe("Live command enhanced — click Undo to revert.");
    await user.click(screen.getByText("Undo"));
    expect(commandBox().value).toBe("send it");
    expect(status()).toBe("Reverted live command.");
    await user.click(screen.getByText("Enhance"));
    expect(status()).toBe("Command already looks specific — no changes applied.");
    refine.mockRejectedValueOnce(new Error("Add a live command first."));
    await user.click(screen.getByText("Enhance"));
    expect(status()).toBe("Add a live command first.");
  });

  it("holds Send and Observe while paused and the box while the AI works", () => {
    const { set } = setup({ session: liveSession({ status: "paused" }) });
    expect((screen.getByText("Send") as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByText("Observe") as HTMLButtonElement).disabled).toBe(true);
    act(() => set(liveSession({ status: "thinking", driver: "ai" })));
    expect(commandBox().disabled).toBe(true);
    expect(screen.getByTitle("Who's driving").textContent).toBe("AI acting");
  });

  it("says when speech recognition is unavailable", async () => {
    const { user } = setup({ session: liveSession() });
    await user.click(screen.getByText("Speak"));
    expect(status()).toBe("Speech recognition is not available in this build.");
  });

  it.each([
    ["no-speech", "Didn’t catch any speech — try again."],
    ["audio-capture", "No microphone detected."],
    ["not-allowed", "Microphone permission was blocked. Allow it in the OS / WebView settings and retry."],
    ["network", "Speech recognition needs network access. Check your connection and retry."],
    ["bad-grammar", "Speech recognition error: bad-grammar"],
  ])("dictates into the box and shows the %s error, Esc stops", async (code, text) => {
    let fake: RecognitionLike | null = null;
    const stop = vi.fn();
    const recognition = () => {
      fake = {
        continuous: false,
        interimResults: false,
        lang: "",
        onresult: null,
        onerror: null,
        onend: null,
        start: () => {},
        stop: () => {
          stop();
          fake?.onend?.();
        },
      };
      return fake;
    };
    const { user } = setup({ session: liveSession(), recognition });
    await user.type(commandBox(), "open");
    await user.click(screen.getByText("Speak"));
    expect(fake!.lang).toBe("en-US");
    expect(screen.getByText("Listening…")).toBeTruthy();
    act(() => fake!.onresult?.({ results: [[{ transcript: "the inbox" }]] }));
    expect(commandBox().value).toBe("open the inbox");
    act(() => fake!.onerror?.({ error: code }));
    expect(status()).toBe(text);
    fireEvent.keyDown(commandBox(), { key: "Escape" });
    expect(stop).toHaveBeenCalled();
    expect(screen.queryByText("Listening…")).toBeNull();
  });
});

describe("LiveModePanel: observation, confirmation and finalize", () => {
  const observed = liveSession({
    observations: [
      { id: "obs_1", ts: 1, windowId: "native_1", summary: "Inbox with a draft open.", screenshot: "iVBOR" },
    ],
  });

  function drag(image: HTMLElement, from: [number, number], to: [number, number]) {
    image.getBoundingClientRect = () => ({ left: 0, top: 0, width: 200, height: 100 }) as DOMRect;
    fireEvent.pointerDown(image, { clientX: from[0], clientY: from[1] });
    fireEvent.pointerUp(image, { clientX: to[0], clientY: to[1] });
  }

  it("marks a click as a point and a drag as a region, and adds the labelled target", async () => {
    const { live, user } = setup({ session: observed });
    expect(screen.getByText("Inbox with a draft open.")).toBeTruthy();
    await user.click(screen.getByText("▸ Show screenshot (click a point or drag a region)"));
    const image = screen.getByAltText("Latest observation");
    drag(image, [100, 50], [101, 50.5]);
    expect(screen.getByLabelText("Picked target").textContent).toBe("point 51%,51%");
    drag(image, [20, 10], [120, 60]);
    expect(screen.getByLabelText("Picked target").textContent).toBe("region 50%×50%");
    await user.type(screen.getByPlaceholderText("Label this target… (e.g. the Apply button)"), "Send button");
    await user.click(screen.getByText("Add"));
    expect(live.addAnnotation).toHaveBeenCalledWith({
      windowId: "native_1",
      kind: "rect",
      relX: 0.1,
      relY: 0.1,
      relW: 0.5,
      relH: 0.5,
      comment: "Send button",
    });
    expect(status()).toBe("Target annotation added.");
  });

  it("asks to observe first when there is no screenshot", () => {
    setup({ session: liveSession() });
    expect(screen.getByText("Observe first to pick targets.")).toBeTruthy();
  });

  it("confirms, always allows or cancels a pending action", async () => {
    const pending = liveSession({
      status: "awaiting_confirmation",
      pendingConfirmation: { actionType: "click", category: "send", reason: "sends a message" },
    });
    const { live, user } = setup({ session: pending });
    const box = screen.getByRole("alertdialog");
    expect(within(box).getByText("click · sends a message")).toBeTruthy();
    await user.click(within(box).getByText("Always allow (this session)"));
    await user.click(within(box).getByText("Cancel"));
    expect(live.confirmPendingActionAlways).toHaveBeenCalled();
    expect(live.cancelPendingAction).toHaveBeenCalled();
  });

  it("shows the verdict chip and answers a guided question", async () => {
    const session = liveSession({
      messages: [
        { id: "m1", ts: 1, role: "action", content: "click {} → ok", verdict: "verified" },
        { id: "m2", ts: 2, role: "assistant", content: "Is the address fixed?", question: true },
      ],
      pendingGuidedQuestion: { messageId: "m2", stepSeq: 1 },
    });
    const { live, user } = setup({ session });
    expect(screen.getByText("verified")).toBeTruthy();
    await user.click(screen.getByText("It changes each run"));
    expect(live.answerGuidedQuestion).toHaveBeenCalledWith("varies");
  });

  it("shows the newest 200 messages behind one button", async () => {
    const messages = Array.from({ length: 201 }, (_, i) => ({
      id: `m${i}`,
      ts: i,
      role: "user" as const,
      content: `c${i}`,
    }));
    const { user } = setup({ session: liveSession({ messages }) });
    expect(screen.queryByText("c0")).toBeNull();
    await user.click(screen.getByText("Show 1 earlier message"));
    expect(screen.getByText("c0")).toBeTruthy();
  });

  it("Quick save commits with the name only, ignoring unchecked steps and edited texts", async () => {
    const { live, user } = setup({ session: liveSession() });
    await user.click(screen.getByText("Finalize Macro"));
    const dialog = screen.getByRole("dialog", { name: "Review before saving" });
    expect(within(dialog).getByText("⚠ approval").getAttribute("title")).toBe("Replays will inherit an approval gate");
    await user.click(within(dialog).getByLabelText("Include step 2"));
    await user.clear(within(dialog).getByLabelText("Text of step 1"));
    await user.type(within(dialog).getByLabelText("Text of step 1"), "bob@example.com");
    await user.click(within(dialog).getByText("Quick save"));
    expect(live.quickFinalize).toHaveBeenCalledWith("Live · send the mail");
    expect(live.commitFinalize).not.toHaveBeenCalled();
    expect(status()).toBe("Saved macro: Send mail");
    expect(screen.getByText("Polished macro ready")).toBeTruthy();
  });

  it("Save macro commits the included steps and edited texts; Discard says nothing was saved", async () => {
    const { live, user } = setup({ session: liveSession() });
    await user.click(screen.getByText("Finalize Macro"));
    await user.click(screen.getByLabelText("Include step 2"));
    await user.clear(screen.getByLabelText("Text of step 1"));
    await user.type(screen.getByLabelText("Text of step 1"), "bob@example.com");
    await user.click(screen.getByText("Save macro"));
    expect(live.commitFinalize).toHaveBeenCalledWith({
      name: "Live · send the mail",
      includedSeqs: [1],
      editedTexts: { 1: "bob@example.com" },
      saveNavigationNotes: false,
    });
    await user.click(screen.getByText("Finalize Macro"));
    await user.click(screen.getByText("Discard"));
    expect(live.discardFinalizeReview).toHaveBeenCalled();
    expect(status()).toBe("Finalize review discarded — nothing was saved.");
  });
});
