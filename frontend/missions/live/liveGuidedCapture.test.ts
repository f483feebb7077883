import { afterEach, describe, expect, it } from "vitest";
import { GUIDED_QUESTION_LIMIT, readGuidedQuestion } from "./liveGuidedCapture";
import { LIVE_TEXT } from "./liveTexts";
import { EDITOR, MAIL, decision, liveKit } from "./live.testkit";

let stopKit: (() => void) | null = null;
afterEach(() => {
  stopKit?.();
  stopKit = null;
});

async function guided() {
  const kit = liveKit();
  await kit.service.start([MAIL, EDITOR], EDITOR);
  stopKit = () => kit.service.stop();
  kit.service.setGuidedCapture(true);
  return kit;
}

const typing = (text: string) => decision({ type: "type", params: { windowId: EDITOR, text } });
const question = (text: string) => JSON.stringify({ question: text });

describe("guided questions", () => {
  it("asks after a typed value, then not again within 45 seconds, and again after", async () => {
    const kit = await guided();
    // The first action in the window would qualify too: take it out of the way.
    kit.model.script("decide", decision({ type: "focus", params: { windowId: EDITOR } }));
    kit.model.script("guided", question("Is this window always the editor?"));
    await kit.service.sendCommand("focus the editor");
    kit.service.answerGuidedQuestion("skip");
    const asked = () => kit.model.callsOf("guided").length;
    expect(asked()).toBe(1);

    kit.clock.t += 46_000;
    kit.model.script("decide", typing("Invoice 2024"));
    kit.model.script("guided", question("Is the invoice number the same every run?"));
    await kit.service.sendCommand("type the invoice");
    expect(asked()).toBe(2);
    expect(kit.model.callsOf("guided")[1].prompt).toContain('The user just typed the literal value "Invoice 2024".');
    const last = kit.session().messages.at(-1);
    expect(last).toMatchObject({
      role: "assistant",
      content: "Is the invoice number the same every run?",
      question: true,
    });
    expect(kit.session().pendingGuidedQuestion?.messageId).toBe(last?.id);
    kit.service.answerGuidedQuestion("varies");

    kit.clock.t += 20_000;
    kit.model.script("decide", typing("Second value"));
    await kit.service.sendCommand("type more");
    expect(asked()).toBe(2);

    kit.clock.t += 26_000;
    kit.model.script("decide", typing("Third value"));
    await kit.service.sendCommand("type more");
    expect(asked()).toBe(3);
  });

  it.each([
    ["six characters", typing("abcdef"), false],
    ["seven characters", typing("abcdefg"), true],
  ])("a typed value of %s asks: %s", async (_name, reply, asks) => {
    const kit = await guided();
    kit.model.script("decide", decision({ type: "focus", params: { windowId: EDITOR } }));
    kit.model.script("guided", question("first?"));
    await kit.service.sendCommand("focus");
    kit.service.answerGuidedQuestion("skip");
    kit.clock.t += 50_000;
    kit.model.script("decide", reply);
    await kit.service.sendCommand("type");
    expect(kit.model.callsOf("guided").length).toBe(asks ? 2 : 1);
  });

  it("cuts a question over 140 characters to 139 and an ellipsis", async () => {
    const kit = await guided();
    kit.model.script("decide", typing("Invoice 2024"));
    kit.model.script("guided", question("q".repeat(150)));
    await kit.service.sendCommand("type");
    expect(kit.texts().at(-1)).toBe(`${"q".repeat(139)}…`);
  });

  it.each([
    ["prose", "Is it fixed?"],
    ["no question text", JSON.stringify({ question: 42 })],
    ["a blank question", question("   ")],
  ])("asks nothing for %s", async (_name, reply) => {
    const kit = await guided();
    kit.model.script("decide", typing("Invoice 2024"));
    kit.model.script("guided", reply);
    await kit.service.sendCommand("type");
    expect(kit.session().pendingGuidedQuestion).toBeNull();
    expect(kit.session().messages.some((m) => m.question)).toBe(false);
  });

  it("counts a window's first action only once one ran there", async () => {
    const kit = await guided();
    kit.desktop.result = { success: false, message: "no window", timestamp: 0 };
    kit.model.script("decide", decision({ type: "focus", params: { windowId: EDITOR } }));
    kit.model.script("explain", "It failed.");
    await kit.service.sendCommand("focus");
    expect(kit.model.callsOf("guided")).toEqual([]);
    kit.desktop.result = { success: true, timestamp: 0 };
    kit.model.script("guided", question("Always this window?"));
    await kit.service.sendCommand("focus again");
    expect(kit.model.callsOf("guided")[0].prompt).toContain(
      `This is the first action in window ${EDITOR} this session.`,
    );
  });

  it("stays silent with guided capture off", async () => {
    const kit = await guided();
    kit.service.setGuidedCapture(false);
    kit.model.script("decide", typing("Invoice 2024"));
    await kit.service.sendCommand("type");
    expect(kit.model.callsOf("guided")).toEqual([]);
  });

  it("stores the answers as intent notes of the recorded step", async () => {
    const kit = await guided();
    kit.model.script("decide", typing("Invoice 2024"));
    kit.model.script("guided", question("Same every run?"));
    await kit.service.sendCommand("type");
    kit.service.answerGuidedQuestion("fixed");
    expect(kit.texts().at(-1)).toBe("It's fixed");
    expect(kit.session().pendingGuidedQuestion).toBeNull();

    kit.clock.t += 46_000;
    kit.model.script("decide", typing("Bob Example"));
    await kit.service.sendCommand("type the name");
    kit.service.answerGuidedQuestion("varies");
    expect(kit.texts().at(-1)).toBe("It changes each run");

    kit.service.prepareFinalizeReview("Invoice");
    expect([...(kit.polish.calls[0].overrides.intentBySeq ?? [])]).toEqual([
      [1, LIVE_TEXT.fixedNote],
      [2, LIVE_TEXT.variesNote],
    ]);
  });

  it("names a confirmed consequential action in its question", async () => {
    const kit = await guided();
    kit.model.script("decide", decision({ type: "keys", params: { windowId: EDITOR, keys: ["ctrl", "enter"] } }));
    kit.model.script("guided", question("Send every time?"));
    await kit.service.sendCommand("send");
    await kit.service.confirmPendingAction();
    expect(kit.model.callsOf("guided")[0].prompt).toContain("The user just confirmed a consequential keys action.");
  });
});

describe("reading a guided question", () => {
  it.each([
    ["a short one whole", "Is this value fixed?", "Is this value fixed?"],
    ["a long one cut", "q".repeat(200), `${"q".repeat(GUIDED_QUESTION_LIMIT - 1)}…`],
    ["a long one of emoji cut on a character boundary", "😀".repeat(100), `${"😀".repeat(69)}…`],
  ])("takes %s", (_name, question, expected) => {
    expect(readGuidedQuestion(JSON.stringify({ question }))).toBe(expected);
  });
});
