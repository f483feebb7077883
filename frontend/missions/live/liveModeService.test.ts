import { afterEach, describe, expect, it } from "vitest";
import { LIVE_TEXT } from "./liveTexts";
import { CAPTURE, EDITOR, MAIL, WORKSPACE_PAGE, decision, fieldElement, liveKit, postStateOf } from "./live.testkit";

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

let stopKit: (() => void) | null = null;
afterEach(() => {
  stopKit?.();
  stopKit = null;
});

async function started(windowIds = [MAIL, EDITOR], primary: string | null = MAIL) {
  const kit = liveKit();
  await kit.service.start(windowIds, primary);
  stopKit = () => kit.service.stop();
  return kit;
}

const sendButton = { type: "click", params: { windowId: MAIL, description: "Send" } };
const sendMatch = { screenX: 410.4, screenY: 520.6, method: "uia_name_type", matchedName: "Send" };

describe("starting a session", () => {
  it.each([
    ["only a workspace page", [WORKSPACE_PAGE], LIVE_TEXT.workspaceOnly],
    ["an untracked window", ["native_999"], LIVE_TEXT.noTrackedWindow],
    ["no window", [], LIVE_TEXT.noTrackedWindow],
    ["a capture window only", [CAPTURE], LIVE_TEXT.noNativeWindow],
  ])("refuses %s", async (_name, ids, text) => {
    const kit = liveKit();
    await expect(kit.service.start(ids, null)).rejects.toThrow(text);
    expect(kit.service.getState().session).toBeNull();
    expect(kit.recorder.state).toBe("idle");
  });

  it("refuses while another owner records, and leaves that recording alone", async () => {
    const kit = liveKit();
    kit.recorder.startRecording([MAIL], "macros");
    await expect(kit.service.start([MAIL], MAIL)).rejects.toThrow(LIVE_TEXT.recordingActive);
    expect(kit.recorder.owner).toBe("macros");
  });

  it("records the kept windows with a 400 ms delay, names the target and notes the timeline", async () => {
    const kit = await started([MAIL, CAPTURE, WORKSPACE_PAGE], null);
    const session = kit.session();
    expect(session.targetWindowIds).toEqual([MAIL, CAPTURE]);
    expect(session.primaryWindowId).toBe(MAIL);
    expect(session.status).toBe("idle");
    expect(session.id).toMatch(/^live_\d+_[0-9a-z]{6}$/);
    expect(kit.recorder.owner).toBe("live");
    expect(kit.recorder.defaultDelayMs).toBe(400);
    expect(kit.texts()).toEqual([
      "Live session started. I will act on Inbox - Mail (mail.exe) and record successful steps into a macro draft.",
    ]);
    await flush();
    expect(kit.captureStarts).toEqual([[MAIL, CAPTURE]]);
    expect(kit.desktop.focused).toEqual([MAIL]);
    expect(kit.timeline).toEqual([
      {
        ts: kit.clock.t,
        type: "track",
        locationId: "loc_mail",
        outcome: "ok",
        note: `live: session started (${session.id})`,
      },
    ]);
  });

  it("skips the timeline event where the world model does not know the primary window", async () => {
    const kit = await started([EDITOR], EDITOR);
    await flush();
    expect(kit.timeline).toEqual([]);
  });

  it("stops a running session before starting the next", async () => {
    const kit = await started();
    const first = kit.session().id;
    kit.clock.t += 5;
    await kit.service.start([EDITOR], EDITOR);
    expect(kit.session().id).not.toBe(first);
    expect(kit.store.get(first)?.status).toBe("stopped");
    expect(kit.recorder.owner).toBe("live");
  });
});

describe("the user's own input", () => {
  it("posts what the user did and shows the user driving for 3 seconds", async () => {
    const kit = await started();
    kit.userInput({ kind: "click", hwnd: 100, screenX: 400, screenY: 400, button: "left" });
    const last = kit.session().messages.at(-1);
    expect(last?.role).toBe("action");
    expect(last?.content).toMatch(/^You did: click /);
    expect(kit.session().driver).toBe("user");
    kit.clock.t += 3000;
    kit.service.setGuidedCapture(true);
    expect(kit.session().driver).toBe("idle");
  });
});

describe("sending a command", () => {
  it("refuses without a session", async () => {
    const kit = liveKit();
    await expect(kit.service.sendCommand("send it")).rejects.toThrow(LIVE_TEXT.noSession);
  });

  it("answers a paused session with its text, asks no model and keeps the history", async () => {
    const kit = await started();
    kit.service.pause();
    await kit.service.sendCommand("send the mail");
    expect(kit.texts().at(-1)).toBe(LIVE_TEXT.paused);
    expect(kit.session().messages.at(-1)?.role).toBe("system");
    expect(kit.model.calls).toEqual([]);
    expect(kit.service.getCommandHistory()).toEqual([]);
  });

  it("holds a new command while an action awaits confirmation", async () => {
    const kit = await started();
    kit.desktop.elements.set("Send", sendMatch);
    kit.model.script("decide", decision(sendButton));
    await kit.service.sendCommand("send the mail");
    expect(kit.session().status).toBe("awaiting_confirmation");
    await kit.service.sendCommand("something else");
    expect(kit.texts().at(-1)).toBe(LIVE_TEXT.awaiting);
    expect(kit.model.callsOf("decide")).toHaveLength(1);
    expect(kit.service.getCommandHistory()).toEqual(["send the mail"]);
  });

  it("ignores commands and observations while the service is busy", async () => {
    const kit = await started();
    let release: (reply: string) => void = () => undefined;
    kit.model.script("decide", () => "");
    const pending = new Promise<string>((resolve) => (release = resolve));
    kit.model.generateContent = async (prompt: string) => {
      kit.model.calls.push({ kind: "decide", prompt, task: "planning" });
      return pending;
    };
    const first = kit.service.sendCommand("first");
    await flush();
    expect(kit.session().status).toBe("thinking");
    expect(kit.session().driver).toBe("ai");
    await kit.service.sendCommand("second");
    await kit.service.observe();
    expect(kit.model.calls).toHaveLength(1);
    release(decision({ type: "ask_user", params: { question: "Which mail?" } }));
    await first;
    expect(kit.service.getCommandHistory()).toEqual(["first"]);
    expect(kit.texts().at(-1)).toBe("Which mail?");
  });

  it("keeps no text of a huge reply longer than 4,000 characters in the transcript, the store or the next prompt", async () => {
    const kit = await started();
    kit.model.script(
      "decide",
      JSON.stringify({
        intentSummary: "i".repeat(2_000_000),
        assistantMessage: "a".repeat(3_000_000),
        confidence: 0.9,
        action: { type: "ask_user", params: { question: "q".repeat(1_000_000) } },
      }),
    );
    await kit.service.sendCommand("first");
    await kit.service.sendCommand("second");
    const longest = (texts: readonly string[]) => Math.max(...texts.map((text) => text.length));
    expect(longest(kit.session().messages.map((message) => message.content))).toBeLessThanOrEqual(4000);
    expect(kit.texts().at(-1)).toBe(`${"q".repeat(3999)}…`);
    expect(JSON.stringify(kit.store.get(kit.session().id)).length).toBeLessThan(100_000);
    expect(longest(kit.model.calls.at(-1)!.prompt.split(/\n/))).toBeLessThan(5000);
  });

  it("runs nothing a command decided after the session was paused", async () => {
    const kit = await started();
    let release: (reply: string) => void = () => undefined;
    const reply = new Promise<string>((resolve) => (release = resolve));
    kit.model.generateContent = async () => reply;
    const command = kit.service.sendCommand("type it");
    await flush();
    kit.service.pause();
    release(decision({ type: "type", params: { windowId: EDITOR, text: "late text" } }));
    await command;
    expect(kit.session().status).toBe("paused");
    expect(kit.desktop.executed).toEqual([]);
  });

  it("keeps the last 20 distinct commands, newest last", async () => {
    const kit = await started();
    kit.model.script("decide", decision(null));
    for (let i = 0; i < 22; i += 1) await kit.service.sendCommand(`command ${i}`);
    await kit.service.sendCommand("command 5");
    const history = kit.service.getCommandHistory();
    expect(history).toHaveLength(20);
    expect(history.at(-1)).toBe("command 5");
    expect(history.filter((c) => c === "command 5")).toHaveLength(1);
    expect(history[0]).toBe("command 2");
  });

  it("cuts a model error to 300 characters in the retry message", async () => {
    const kit = await started();
    kit.model.script("decide", new Error("x".repeat(400)));
    await kit.service.sendCommand("send the mail");
    expect(kit.session().status).toBe("needs_user");
    expect(kit.texts().at(-1)).toBe(
      `Could not decide the next action: ${"x".repeat(300)}. Send the command again to retry.`,
    );
    expect(kit.session().messages.at(-1)?.role).toBe("error");
  });

  it.each([
    ["prose", "I would click the button"],
    ["a list", "[1, 2]"],
    ["an unknown action type", decision({ type: "drag", params: {} })],
    ["no action", JSON.stringify({ intentSummary: "x" })],
  ])("takes the low-confidence question for %s", async (_name, reply) => {
    const kit = await started();
    kit.model.script("decide", reply);
    await kit.service.sendCommand("do it");
    expect(kit.session().status).toBe("needs_user");
    expect(kit.texts().at(-1)).toBe(LIVE_TEXT.lowConfidenceQuestion);
    expect(kit.desktop.executed).toEqual([]);
  });

  it.each([
    [
      "a click without coordinates",
      { type: "click", params: { description: "Nowhere" } },
      LIVE_TEXT.noClickCoordinates,
    ],
    ["a navigate without a web URL", { type: "navigate", params: { url: "example.com" } }, LIVE_TEXT.noUrl],
    ["a navigate to a file URL", { type: "navigate", params: { url: "file:///etc/passwd" } }, LIVE_TEXT.noUrl],
    ["a type without text", { type: "type", params: { text: "  " } }, LIVE_TEXT.noText],
    ["keys without keys", { type: "keys", params: { keys: [] } }, LIVE_TEXT.noKeys],
  ])("does not run %s", async (_name, action, text) => {
    const kit = await started();
    kit.model.script("decide", decision(action));
    await kit.service.sendCommand("go");
    expect(kit.session().status).toBe("needs_user");
    expect(kit.texts().at(-1)).toBe(text);
    expect(kit.desktop.executed).toEqual([]);
  });

  it("refuses a window the session does not hold", async () => {
    const kit = await started([MAIL], MAIL);
    kit.model.script("decide", decision({ type: "click", params: { windowId: "native_666", relX: 0.5, relY: 0.5 } }));
    await kit.service.sendCommand("click it");
    expect(kit.session().status).toBe("needs_user");
    expect(kit.texts().at(-1)).toBe('I can only act on this session\'s windows; "native_666" is not one of them.');
    expect(kit.desktop.executed).toEqual([]);
  });
});

describe("placing a described click", () => {
  it("resolves through UI Automation by name, then by name and button", async () => {
    const kit = await started();
    kit.desktop.elements.set("Send", sendMatch);
    kit.model.script(
      "decide",
      decision({ type: "click", params: { windowId: MAIL, element: "Send" } }, { consequential: false }),
    );
    kit.desktop.resolveElementAnchor = async (hwnd, anchor) => {
      kit.desktop.probes.push({ hwnd, anchor });
      return anchor.controlType === "button" ? sendMatch : null;
    };
    await kit.service.sendCommand("press send");
    expect(kit.desktop.probes).toEqual([
      { hwnd: 100, anchor: { name: "Send" } },
      { hwnd: 100, anchor: { name: "Send", controlType: "button" } },
    ]);
    expect(kit.texts()).toContain('Resolved "Send" via UIA element (uia_name_type).');
    expect(kit.session().pendingConfirmation?.category).toBe("send");
  });

  it("prefers the element over an annotation that matches too", async () => {
    const kit = await started();
    kit.desktop.elements.set("Archive", { screenX: 11, screenY: 22, method: "", matchedName: "Archive" });
    kit.service.addAnnotation({ windowId: MAIL, kind: "point", relX: 0.5, relY: 0.5, comment: "the Archive button" });
    kit.model.script("decide", decision({ type: "click", params: { windowId: MAIL, description: "Archive" } }));
    await kit.service.sendCommand("archive it");
    expect(kit.texts()).toContain('Resolved "Archive" via UIA element (match).');
    expect(kit.desktop.executed[0].params).toMatchObject({ screenX: 11, screenY: 22 });
  });

  it("takes the centre of the newest matching rect annotation", async () => {
    const kit = await started();
    kit.service.addAnnotation({ windowId: MAIL, kind: "point", relX: 0.1, relY: 0.1, comment: "archive" });
    kit.service.addAnnotation({
      windowId: MAIL,
      kind: "rect",
      relX: 0.2,
      relY: 0.4,
      relW: 0.2,
      relH: 0.1,
      comment: "Archive",
    });
    kit.model.script(
      "decide",
      decision({ type: "click", params: { windowId: MAIL, description: "the archive button" } }),
    );
    await kit.service.sendCommand("archive it");
    expect(kit.texts()).toContain('Resolved "the archive button" via annotation "Archive".');
    // window at (0, 100), 800 × 600: x 0 + 0.3 × 800, y 100 + 0.45 × 600
    expect(kit.desktop.executed[0].params).toMatchObject({ screenX: 240, screenY: 370 });
  });
});

describe("consequential actions", () => {
  async function awaitingSend() {
    const kit = await started();
    kit.desktop.elements.set("Send", sendMatch);
    kit.postStates.set(MAIL, postStateOf(MAIL));
    kit.model.script("decide", decision(sendButton));
    await kit.service.sendCommand("send the mail");
    return kit;
  }

  it("waits for confirmation with the classifier's reason, then runs the action approved", async () => {
    const kit = await awaitingSend();
    const session = kit.session();
    expect(session.status).toBe("awaiting_confirmation");
    expect(session.pendingConfirmation).toMatchObject({ actionType: "click", category: "send" });
    expect(kit.texts().at(-1)).toBe(
      `⚠ This looks consequential (${session.pendingConfirmation?.reason}). Confirm to proceed.`,
    );
    expect(kit.desktop.executed).toEqual([]);
    await kit.service.confirmPendingAction();
    expect(kit.texts()).toContain("Confirmed consequential action (send).");
    expect(kit.desktop.executed).toEqual([
      { action: "click", params: { windowId: MAIL, description: "Send", screenX: 410, screenY: 521, type: "click" } },
    ]);
    expect(kit.session().pendingConfirmation).toBeNull();
  });

  it("cancels back to idle without running anything", async () => {
    const kit = await awaitingSend();
    kit.service.cancelPendingAction();
    expect(kit.session().status).toBe("idle");
    expect(kit.texts().at(-1)).toBe("Cancelled the pending click action (send).");
    expect(kit.desktop.executed).toEqual([]);
  });

  it("always allowing a category lets the next send run without the box", async () => {
    const kit = await awaitingSend();
    await kit.service.confirmPendingActionAlways();
    expect(kit.texts()).toContain('Always allowing "send" actions for this session.');
    expect(kit.desktop.executed).toHaveLength(1);
    await kit.service.sendCommand("send the next one");
    expect(kit.session().status).not.toBe("awaiting_confirmation");
    expect(kit.desktop.executed).toHaveLength(2);
  });

  it.each([
    ["ctrl+enter", ["ctrl", "enter"], "send"],
    ["shift+delete", ["shift", "delete"], "delete"],
  ])("holds the chord %s that the classifier does not see", async (_name, keys, category) => {
    const kit = await started();
    kit.model.script("decide", decision({ type: "keys", params: { windowId: MAIL, keys } }));
    await kit.service.sendCommand("finish");
    expect(kit.session().status).toBe("awaiting_confirmation");
    expect(kit.session().pendingConfirmation?.category).toBe(category);
    expect(kit.desktop.executed).toEqual([]);
  });

  it("holds what the model flags, under the model's own category", async () => {
    const kit = await started();
    kit.model.script(
      "decide",
      decision({ type: "click", params: { windowId: MAIL, relX: 0.5, relY: 0.5 } }, { consequential: true }),
    );
    await kit.service.sendCommand("go");
    expect(kit.session().pendingConfirmation).toEqual({
      actionType: "click",
      category: "model_hint",
      reason: LIVE_TEXT.modelHintReason,
    });
  });
});

describe("executing and verifying", () => {
  const typeHello = decision({ type: "type", params: { windowId: EDITOR, text: "hello" } });

  it("posts the action with its verdict and logs the check", async () => {
    const kit = await started([MAIL, EDITOR], EDITOR);
    const focused = fieldElement("body", "Body", "hello");
    kit.postStates.set(EDITOR, postStateOf(EDITOR, { targetElement: focused, focusedElement: focused }));
    kit.model.script("decide", typeHello);
    await kit.service.sendCommand("write hello");
    const action = kit.session().messages.find((m) => m.role === "action");
    expect(action?.content).toBe(`type {"windowId":"${EDITOR}","text":"hello","type":"type"} → ok`);
    expect(action?.verdict).toBe("verified");
    expect(kit.session().status).toBe("idle");
    expect(kit.verdicts).toEqual([
      expect.objectContaining({
        runId: `live_${kit.session().id}`,
        planOrSkillId: kit.session().id,
        stepId: "live_1",
        tierUsed: "auto",
        outcome: "pass",
        escalatedToVision: false,
      }),
    ]);
  });

  it.each([
    // The clicked control reads as hidden afterwards: the harvested "appears" check fails.
    [
      "a failed check",
      decision({ type: "click", params: { windowId: EDITOR, relX: 0.5, relY: 0.5 } }),
      { targetElement: fieldElement("body", "Body", null, { visible: false }) },
      "failed",
      "fail",
    ],
    [
      "nothing to check",
      typeHello,
      { foreground: { windowId: EDITOR, fingerprint: "", title: "", processName: "" } },
      "unverifiable",
      "skipped",
    ],
  ])("gives %s its verdict", async (_name, reply, post, verdict, outcome) => {
    const kit = await started([MAIL, EDITOR], EDITOR);
    kit.postStates.set(EDITOR, postStateOf(EDITOR, post));
    kit.model.script("decide", reply);
    await kit.service.sendCommand("go on");
    expect(kit.session().messages.find((m) => m.role === "action")?.verdict).toBe(verdict);
    expect(kit.verdicts.at(-1)?.outcome).toBe(outcome);
    if (outcome === "fail") expect(kit.texts().at(-1)).toBe(LIVE_TEXT.headsUp);
    expect(kit.session().status).toBe(outcome === "fail" ? "needs_user" : "idle");
  });

  it("remembers the step check and verdict for the step the recorder made and teaches the world model", async () => {
    const kit = await started();
    const element = fieldElement("to", "To", "bob@example.com");
    kit.postStates.set(MAIL, postStateOf(MAIL, { targetElement: element, focusedElement: element }));
    kit.model.script("decide", decision({ type: "type", params: { windowId: MAIL, text: "bob@example.com" } }));
    await kit.service.sendCommand("address it to bob");
    kit.service.prepareFinalizeReview("Mail bob");
    const overrides = kit.polish.calls[0].overrides;
    expect(overrides.verifyBySeq?.get(1)?.postconditions.map((p) => p.kind)).toEqual([
      "foreground_fingerprint",
      "element_value",
    ]);
    expect(kit.service.getPendingReview()?.steps[0]).toMatchObject({ verdict: "verified", origin: "automation" });
    expect(kit.learned).toEqual([
      { locationId: "loc_mail", elements: [expect.objectContaining({ automationId: "to", name: "To" })] },
    ]);
  });

  it("explains a failed action from the screenshot and waits for the user", async () => {
    const kit = await started();
    kit.desktop.result = { success: false, message: "Window not in list", timestamp: 0 };
    kit.model.script("decide", decision({ type: "click", params: { windowId: MAIL, relX: 0.2, relY: 0.2 } }));
    kit.model.script("explain", "The window was closed; reopen it.");
    await kit.service.sendCommand("click");
    expect(kit.texts().slice(-2)).toEqual([
      `click {"windowId":"${MAIL}","relX":0.2,"relY":0.2,"type":"click"} → Window not in list`,
      "The window was closed; reopen it.",
    ]);
    expect(kit.session().status).toBe("needs_user");
    expect(kit.session().observations.at(-1)?.summary).toBe("The window was closed; reopen it.");
    expect(kit.model.callsOf("explain")[0].image).toBe("iVBORpng");
  });

  it("falls back to the plain failure text without a screenshot", async () => {
    const kit = await started();
    kit.desktop.screenshot = null;
    kit.desktop.result = { success: false, timestamp: 0 };
    kit.model.script("decide", decision({ type: "click", params: { windowId: MAIL, relX: 0.2, relY: 0.2 } }));
    await kit.service.sendCommand("click");
    expect(kit.texts().slice(-2)).toEqual([
      `click {"windowId":"${MAIL}","relX":0.2,"relY":0.2,"type":"click"} → failed`,
      "The action failed: unknown failure",
    ]);
  });

  it("types a 5,000-character text whole, its transcript line and the failure prompt cut", async () => {
    const kit = await started();
    const text = Array.from({ length: 5000 }, (_, i) => "abcdefghij"[i % 10]).join("");
    kit.model.script("decide", decision({ type: "type", params: { windowId: EDITOR, text } }));
    await kit.service.sendCommand("write");
    expect(kit.desktop.executed[0].params.text).toBe(text);
    const line = kit.session().messages.find((m) => m.role === "action")?.content ?? "";
    expect(line.length).toBeLessThan(400);
    kit.desktop.result = { success: false, message: "Window not in list", timestamp: 0 };
    kit.model.script("explain", "It failed.");
    await kit.service.sendCommand("write again");
    expect(kit.desktop.executed[1].params.text).toBe(text);
    const prompt = kit.model.callsOf("explain")[0].prompt;
    expect(prompt).toContain(`"text":"${text.slice(0, 3999)}…"`);
    expect(prompt).not.toContain(text);
  });

  it("cuts a long params text to 359 characters and an ellipsis", async () => {
    const kit = await started();
    kit.model.script("decide", decision({ type: "type", params: { windowId: EDITOR, text: "y".repeat(500) } }));
    await kit.service.sendCommand("write");
    const content = kit.session().messages.find((m) => m.role === "action")?.content ?? "";
    expect(content).toBe(
      `type ${JSON.stringify({ windowId: EDITOR, text: "y".repeat(500), type: "type" }).slice(0, 359)}… → ok`,
    );
  });
});

describe("visual verification", () => {
  const clickWithExpectation = decision(
    { type: "click", params: { windowId: MAIL, relX: 0.5, relY: 0.5 } },
    { expectedState: "Compose window open", verifyAfter: true },
  );

  async function run(setup: (kit: ReturnType<typeof liveKit>) => void) {
    const kit = await started();
    kit.postStates.set(MAIL, postStateOf(MAIL));
    kit.model.script("decide", clickWithExpectation);
    setup(kit);
    await kit.service.sendCommand("compose");
    return kit;
  }

  it.each([
    [
      "a match",
      (kit: ReturnType<typeof liveKit>) =>
        kit.model.script(
          "verify",
          JSON.stringify({ matches: true, confidence: 0.876, actualState: "Compose is open" }),
        ),
      "Verified: Compose is open (88%).",
      "idle",
    ],
    [
      "no match, with discrepancies only",
      (kit: ReturnType<typeof liveKit>) =>
        kit.model.script(
          "verify",
          JSON.stringify({
            matches: false,
            confidence: 0.3,
            actualState: "",
            discrepancies: ["no dialog", "inbox shown"],
          }),
        ),
      "Verification uncertain: no dialog, inbox shown (30%).",
      "needs_user",
    ],
    [
      "no screenshot, post-conditions passed",
      (kit: ReturnType<typeof liveKit>) => (kit.desktop.screenshot = null),
      "Verified by UI post-conditions (visual check unavailable: no screenshot of the target window).",
      "idle",
    ],
    [
      "a verifier error, post-conditions passed",
      (kit: ReturnType<typeof liveKit>) => kit.model.script("verify", new Error(`vision down ${"z".repeat(200)}`)),
      `Verified by UI post-conditions (visual check unavailable: ${`vision down ${"z".repeat(200)}`.slice(0, 160)}).`,
      "idle",
    ],
    [
      "a prose verifier reply, post-conditions skipped",
      (kit: ReturnType<typeof liveKit>) => {
        kit.postStates.delete(MAIL);
        kit.model.script("verify", "looks fine to me");
      },
      "Could not verify visually (Could not parse JSON (screenVerification). Preview: looks fine to me) — take a quick look before continuing.",
      "needs_user",
    ],
  ])("%s", async (_name, setup, text, status) => {
    const kit = await run(setup);
    expect(kit.texts().at(-1)).toBe(text);
    expect(kit.session().messages.at(-1)?.role).toBe("verification");
    expect(kit.session().status).toBe(status);
  });

  it("keeps the screenshot it compared as an observation", async () => {
    const kit = await run((k) =>
      k.model.script("verify", JSON.stringify({ matches: true, confidence: 1, actualState: "" })),
    );
    expect(kit.texts().at(-1)).toBe("Verified: Compose window open (100%).");
    expect(kit.session().observations.at(-1)).toMatchObject({ windowId: MAIL, screenshot: "iVBORpng" });
    expect(kit.model.callsOf("verify")[0].prompt).toContain('Expected state: "Compose window open"');
  });
});

describe("password fields", () => {
  it("types a password masked: dots in the transcript, a masked recorded step, no guided question", async () => {
    const kit = await started([MAIL, EDITOR], EDITOR);
    kit.service.setGuidedCapture(true);
    const password = fieldElement("pw", "Password", null, { isPassword: true });
    kit.postStates.set(EDITOR, postStateOf(EDITOR, { focusedElement: password, targetElement: password }));
    kit.model.script(
      "decide",
      decision(
        { type: "type", params: { windowId: EDITOR, text: "hunter2pass" } },
        { assistantMessage: "Typing hunter2pass now." },
      ),
    );
    await kit.service.sendCommand("enter my password");
    expect(kit.desktop.focused.at(-1)).toBe(EDITOR);
    expect(kit.desktop.executed[0].params).toMatchObject({ text: "hunter2pass", masked: true });
    expect(kit.texts()).toContain("Typing ••• now.");
    expect(kit.texts()).toContain(`type {"windowId":"${EDITOR}","text":"•••","masked":true,"type":"type"} → ok`);
    expect(kit.model.callsOf("guided")).toEqual([]);
    const review = kit.service.prepareFinalizeReview("Sign in");
    expect(review.steps[0].step.params).toMatchObject({ text: "", masked: true, secretRef: "secret_1" });
    kit.service.commitFinalize({});
    kit.store.flush();
    expect([...kit.storage.data.values()].join()).not.toContain("hunter2pass");
    expect(JSON.stringify(kit.verdicts)).not.toContain("hunter2pass");
    expect(JSON.stringify(kit.saved)).not.toContain("hunter2pass");
  });

  it("types into a plain field in the clear", async () => {
    const kit = await started([MAIL, EDITOR], EDITOR);
    const plain = fieldElement("q", "Search", "");
    kit.postStates.set(EDITOR, postStateOf(EDITOR, { focusedElement: plain }));
    kit.model.script("decide", decision({ type: "type", params: { windowId: EDITOR, text: "invoices" } }));
    await kit.service.sendCommand("search invoices");
    expect(kit.desktop.executed[0].params.masked).toBeUndefined();
    expect(kit.texts().join("\n")).toContain('"text":"invoices"');
  });
});

describe("observing", () => {
  it("summarises the window and keeps the picture and a navigation note", async () => {
    const kit = await started();
    kit.model.script("observe", "The inbox shows three mails.");
    await kit.service.observe();
    const session = kit.session();
    expect(session.status).toBe("idle");
    expect(kit.texts().at(-1)).toBe("The inbox shows three mails.");
    expect(session.observations[0]).toMatchObject({
      windowId: MAIL,
      summary: "The inbox shows three mails.",
      screenshot: "iVBORpng",
    });
    expect(session.navigationContext[0]).toMatchObject({
      windowFingerprint: "mail.exe|Inbox - Mail",
      evidence: "live observation",
      confidence: "medium",
    });
    expect(kit.model.callsOf("observe")[0]).toMatchObject({ task: "vision", image: "iVBORpng" });
    expect(kit.model.callsOf("observe")[0].prompt).toContain("Window: Inbox - Mail (mail.exe)");
  });

  it.each([
    [
      "no screenshot",
      (kit: ReturnType<typeof liveKit>) => (kit.desktop.screenshot = null),
      LIVE_TEXT.noScreenshot,
      "low",
    ],
    [
      "a model error",
      (kit: ReturnType<typeof liveKit>) => kit.model.script("observe", new Error("quota")),
      "Observation failed: quota",
      "medium",
    ],
  ])("reports %s as the summary", async (_name, setup, text, confidence) => {
    const kit = await started();
    setup(kit);
    await kit.service.observe();
    expect(kit.texts().at(-1)).toBe(text);
    expect(kit.session().navigationContext[0].confidence).toBe(confidence);
  });
});

describe("pause, resume and stop", () => {
  it("pauses and resumes the recorder with its texts", async () => {
    const kit = await started();
    kit.service.pause();
    expect(kit.recorder.paused).toBe(true);
    expect(kit.texts().at(-1)).toBe(LIVE_TEXT.pausedNote);
    kit.service.resume();
    expect(kit.recorder.paused).toBe(false);
    expect(kit.session().status).toBe("idle");
    expect(kit.texts().at(-1)).toBe("Session resumed.");
  });

  it("returns to the pending confirmation after a pause", async () => {
    const kit = await started();
    kit.model.script("decide", decision({ type: "keys", params: { windowId: MAIL, keys: ["alt", "s"] } }));
    await kit.service.sendCommand("send");
    kit.service.pause();
    kit.service.resume();
    expect(kit.session().status).toBe("awaiting_confirmation");
    await kit.service.confirmPendingAction();
    expect(kit.desktop.executed).toHaveLength(1);
  });

  it("refuses to pause without an open session", () => {
    expect(() => liveKit().service.pause()).toThrow(LIVE_TEXT.noPauseSession);
  });

  it("stops the recording unsaved and keeps the stopped snapshot", async () => {
    const kit = await started();
    kit.model.script("decide", decision({ type: "type", params: { windowId: EDITOR, text: "draft" } }));
    await kit.service.sendCommand("type draft");
    kit.service.stop();
    expect(kit.session().status).toBe("stopped");
    expect(kit.recorder.state).toBe("stopped");
    expect(kit.saved).toEqual([]);
    expect(kit.discardedMedia).toEqual(["rec_live"]);
    expect(JSON.parse(kit.storage.data.get("corvanthe_halyx_live_sessions_v1") ?? "[]")[0].status).toBe("stopped");
  });
});

describe("what a live action really hits", () => {
  const coordinateClick = (description: string) =>
    decision(
      { type: "click", params: { windowId: MAIL, description, screenX: 370, screenY: 182 } },
      { consequential: false },
    );

  it.each<[string, { name?: string; controlType?: string } | null, string | null]>([
    ["the element under the point, not the model's word", { name: "Send", controlType: "button" }, "send"],
    ["a harmless element", { name: "Archive", controlType: "button" }, null],
    ["nothing readable at the point", null, "submit"],
  ])("judges a coordinate click by %s", async (_case, underPoint, category) => {
    const kit = await started();
    kit.desktop.underPoint = underPoint;
    kit.postStates.set(MAIL, postStateOf(MAIL));
    kit.model.script("decide", coordinateClick("Archive"));
    await kit.service.sendCommand("archive it");
    if (category === null) {
      expect(kit.session().pendingConfirmation).toBeNull();
      expect(kit.desktop.executed[0].params).toMatchObject({ element: "Archive" });
      return;
    }
    expect(kit.session().pendingConfirmation).toMatchObject({ actionType: "click", category });
    expect(kit.desktop.executed).toEqual([]);
    if (category === "send") {
      expect(kit.texts().at(-1)).toBe(
        '⚠ This looks consequential (target "Send" matched send pattern ("Send")). Confirm to proceed.',
      );
      await kit.service.confirmPendingAction();
      expect(kit.texts().find((t) => t.startsWith("click "))).toBe(
        `click ${JSON.stringify({ windowId: MAIL, description: "Archive", screenX: 370, screenY: 182, type: "click", element: "Send" })} → ok`,
      );
    }
  });

  it.each<[string[], { name: string; controlType: string } | null, string | null]>([
    [["space"], { name: "Delete", controlType: "button" }, "delete"],
    [["shift", "enter"], { name: "Delete", controlType: "button" }, "delete"],
    [["space"], { name: "Archive", controlType: "button" }, null],
    [["enter"], { name: "Message", controlType: "edit" }, null],
    [["space"], null, "submit"],
    [["ctrl", "a"], null, null],
  ])("judges keys %j by the focused control %j", async (keys, focused, category) => {
    const kit = await started();
    kit.desktop.focusedControl = focused;
    kit.postStates.set(MAIL, postStateOf(MAIL));
    kit.model.script("decide", decision({ type: "keys", params: { windowId: MAIL, keys } }, { consequential: false }));
    await kit.service.sendCommand("press it");
    if (category === null) expect(kit.session().pendingConfirmation).toBeNull();
    else expect(kit.session().pendingConfirmation).toMatchObject({ actionType: "keys", category });
  });

  it.each<[string, Record<string, unknown>, string]>([
    [
      "a chord that tabs onto Delete",
      { type: "keys", params: { windowId: MAIL, keys: ["shift", "tab", "shift", "tab", "shift", "tab", "space"] } },
      "press space on “Delete”",
    ],
    ["a typed line break", { type: "type", params: { windowId: MAIL, text: "hi\n" } }, "type a line break on “Delete”"],
  ])("stops %s at the key that would press Delete", async (_name, action, what) => {
    const kit = await started();
    kit.desktop.focusedControl = { name: "To", controlType: "edit" };
    kit.desktop.focusAtDispatch = { name: "Delete", controlType: "button" };
    kit.postStates.set(MAIL, postStateOf(MAIL));
    kit.model.script("decide", decision(action as never, { consequential: false }));
    await kit.service.sendCommand("press it");
    expect(kit.desktop.executed).toEqual([]);
    expect(kit.desktop.refusals).toEqual([expect.stringContaining(`Stopped before it would ${what}`)]);
    expect(kit.texts().join("\n")).not.toContain("→ ok");
  });
});
