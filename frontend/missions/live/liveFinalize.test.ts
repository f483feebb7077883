import { afterEach, describe, expect, it } from "vitest";
import { LIVE_TEXT } from "./liveTexts";
import { EDITOR, MAIL, decision, fieldElement, liveKit, postStateOf } from "./live.testkit";

let stopKit: (() => void) | null = null;
afterEach(() => {
  stopKit?.();
  stopKit = null;
});

/** A session with three automation steps in the editor: click, type "hello", keys ctrl+s. */
async function recorded() {
  const kit = liveKit();
  await kit.service.start([MAIL, EDITOR], MAIL);
  stopKit = () => kit.service.stop();
  const element = fieldElement("body", "Body", "hello");
  kit.postStates.set(EDITOR, postStateOf(EDITOR, { targetElement: element, focusedElement: element }));
  kit.model.script(
    "decide",
    decision({ type: "click", params: { windowId: EDITOR, relX: 0.5, relY: 0.5 } }),
    decision({ type: "type", params: { windowId: EDITOR, text: "hello" } }),
    decision({ type: "keys", params: { windowId: EDITOR, keys: ["ctrl", "s"] } }),
  );
  await kit.service.sendCommand("open the note");
  await kit.service.sendCommand("write hello");
  await kit.service.sendCommand("save it");
  return kit;
}

describe("the finalize review", () => {
  it("polishes the recording with the intent text and lists each step with its verdict", async () => {
    const kit = await recorded();
    const review = kit.service.prepareFinalizeReview();
    expect(kit.session().status).toBe("finalizing");
    expect(kit.recorder.state).toBe("stopped");
    expect(review.suggestedName).toBe("Live · open the note");
    expect(kit.polish.calls[0].transcript).toBe("open the note | write hello | save it");
    expect(review.steps.map((s) => [s.seq, s.step.action, s.origin, s.verdict, s.included])).toEqual([
      [1, "click", "automation", "verified", true],
      [2, "type", "automation", "verified", true],
      [3, "keys", "automation", "verified", true],
    ]);
    expect(kit.service.prepareFinalizeReview("Other")).toEqual(review);
  });

  it("refuses without a session, and a commit without a review", async () => {
    const kit = liveKit();
    expect(() => kit.service.prepareFinalizeReview()).toThrow(LIVE_TEXT.noFinalizeSession);
    await kit.service.start([MAIL], MAIL);
    expect(() => kit.service.commitFinalize({})).toThrow(LIVE_TEXT.noReview);
    kit.service.stop();
  });

  it("offers the observations' navigation notes", async () => {
    const kit = await recorded();
    kit.model.script("observe", "The note is saved.");
    await kit.service.observe();
    kit.desktop.screenshot = null;
    await kit.service.observe();
    const review = kit.service.prepareFinalizeReview();
    expect(review.navigationNotes.map((n) => n.summary)).toEqual(["The note is saved."]);
  });
});

describe("committing", () => {
  it("drops excluded steps, edits text, inserts a wait, renumbers and re-keys the verdicts", async () => {
    const kit = await recorded();
    kit.service.prepareFinalizeReview();
    const result = kit.service.commitFinalize({
      includedSeqs: [2, 3],
      editedTexts: { 2: "hello world" },
      stepDelays: { 2: 749.6 },
      name: " Save a note ",
    });
    const saved = kit.saved[0];
    expect(saved.steps.map((s) => [s.seq, s.action])).toEqual([
      [1, "type"],
      [2, "wait"],
      [3, "keys"],
    ]);
    expect(saved.steps[0].params.text).toBe("hello world");
    expect(saved.steps[1]).toMatchObject({
      recordedWindowId: EDITOR,
      stepOrigin: "automation",
      params: { type: "wait", windowId: EDITOR, duration: 750 },
    });
    expect(saved).toMatchObject({
      schemaVersion: 6,
      displayName: "Save a note",
      reviewed: true,
      sourceLiveSessionId: kit.session().id,
    });
    expect(result.verdicts).toEqual({ 1: "verified", 3: "verified" });
    expect(kit.service.getLastFinalizeVerdicts()).toEqual({ 1: "verified", 3: "verified" });
  });

  it("leaves an untouched recording unreviewed and stops the session with its notes", async () => {
    const kit = await recorded();
    kit.model.script("observe", "Saved.");
    await kit.service.observe();
    kit.service.prepareFinalizeReview("Note");
    await Promise.resolve();
    kit.timeline.length = 0;
    kit.service.commitFinalize({ saveNavigationNotes: true });
    await new Promise((resolve) => setTimeout(resolve, 0));
    const saved = kit.saved[0];
    expect(saved.reviewed).toBeUndefined();
    expect(saved.steps).toHaveLength(3);
    const session = kit.session();
    expect(session.status).toBe("stopped");
    expect(session.finalizedRecordingId).toBe(saved.recordingId);
    expect(session.lastPolish?.summary).toBe("3 runnable steps");
    expect(kit.texts().slice(-2)).toEqual([
      "Finalized macro: 3 runnable steps",
      "Saved 1 navigation note to the world model.",
    ]);
    expect(kit.timeline.map((t) => [t.type, t.outcome, t.note])).toEqual([
      ["compile", "success", `live: finalized macro "Note" (3 steps, session ${session.id})`],
      ["track", "ok", "live note: Saved."],
    ]);
    expect(JSON.parse(kit.storage.data.get("corvanthe_halyx_live_sessions_v1") ?? "[]")[0].status).toBe("stopped");
  });

  it("saves an empty recording when every step is excluded", async () => {
    const kit = await recorded();
    kit.service.prepareFinalizeReview();
    kit.service.commitFinalize({ includedSeqs: [] });
    expect(kit.saved[0].steps).toEqual([]);
    expect(kit.saved[0].reviewed).toBe(true);
  });

  it("quick save keeps every step under the given name", async () => {
    const kit = await recorded();
    kit.service.quickFinalize("Quick");
    expect(kit.saved[0]).toMatchObject({ displayName: "Quick" });
    expect(kit.saved[0].steps).toHaveLength(3);
  });

  it("discarding the review saves nothing and stops the session", async () => {
    const kit = await recorded();
    kit.service.prepareFinalizeReview();
    kit.service.discardFinalizeReview();
    expect(kit.saved).toEqual([]);
    expect(kit.session().status).toBe("stopped");
    expect(kit.texts().at(-1)).toBe(LIVE_TEXT.reviewDiscarded);
  });
});
