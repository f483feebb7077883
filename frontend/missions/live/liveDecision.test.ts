import { describe, expect, it } from "vitest";
import { LIVE_DECISION_TEXT_LIMIT, buildDecisionPrompt, readDecision } from "./liveDecision";
import type { LiveAnnotation, LiveMessage, LiveNavigationEntry } from "./liveTypes";

const message = (i: number): LiveMessage => ({ id: `m${i}`, ts: i, role: "user", content: `message ${i}` });
const note = (i: number): LiveNavigationEntry => ({
  id: `n${i}`,
  windowFingerprint: "mail.exe|Inbox",
  urlOrTitle: "Inbox",
  summary: `note ${i}`,
  evidence: "live observation",
  confidence: "low",
  createdAt: i,
});
const mark = (i: number): LiveAnnotation => ({
  id: `a${i}`,
  createdAt: i,
  windowId: "native_1",
  kind: "point",
  relX: 0.25,
  relY: 0.5,
  comment: `mark ${i}`,
});

const sectionOf = (prompt: string, title: string) => {
  const lines = prompt.split("\n");
  const start = lines.indexOf(title);
  return lines.slice(start + 1, lines.indexOf("", start));
};

describe("the next-action prompt", () => {
  it("marks every empty section and names a primary window without a record by its id", () => {
    const prompt = buildDecisionPrompt({
      command: "send it",
      primaryWindowId: "native_1",
      primaryRecord: undefined,
      trackedLines: [],
      messages: [],
      navigation: [],
      annotations: [],
      recorderStats: undefined,
    });
    expect(sectionOf(prompt, "Primary target:")).toEqual(["native_1"]);
    for (const title of [
      "Tracked sessions:",
      "Recent live messages:",
      "Recent navigation context:",
      "User annotations:",
      "Macro draft stats:",
    ])
      expect(sectionOf(prompt, title)).toEqual(["(none)"]);
    expect(prompt).toContain(
      "(e.g. clicking Send/Submit/Delete/Pay). This is a safety hint only — leave it false when unsure.",
    );
  });

  it("keeps the newest 10 messages, 6 notes and 8 annotations", () => {
    const prompt = buildDecisionPrompt({
      command: "send it",
      primaryWindowId: "native_1",
      primaryRecord: { id: "native_1", title: "Inbox" },
      trackedLines: ["- native_1: Inbox (mail.exe)"],
      messages: Array.from({ length: 15 }, (_, i) => message(i)),
      navigation: Array.from({ length: 9 }, (_, i) => note(i)),
      annotations: Array.from({ length: 10 }, (_, i) => mark(i)),
      recorderStats: { total: 2 },
    });
    expect(sectionOf(prompt, "Primary target:")).toEqual(['{"id":"native_1","title":"Inbox"}']);
    expect(sectionOf(prompt, "Recent live messages:")).toEqual(
      Array.from({ length: 10 }, (_, i) => `user: message ${i + 5}`),
    );
    expect(sectionOf(prompt, "Recent navigation context:")).toEqual(
      Array.from({ length: 6 }, (_, i) => `- note ${i + 3} (low)`),
    );
    expect(sectionOf(prompt, "User annotations:")[0]).toBe("- point @ native_1: mark 2 (rel 0.25,0.5)");
    expect(sectionOf(prompt, "User annotations:")).toHaveLength(8);
    expect(sectionOf(prompt, "Macro draft stats:")).toEqual(['{"total":2}']);
  });
});

describe("reading a decision", () => {
  it("cuts each text of a huge reply to 4,000 characters with an ellipsis", () => {
    const huge = (letter: string, n: number) => letter.repeat(n);
    const reply = JSON.stringify({
      intentSummary: huge("i", 2_000_000),
      assistantMessage: huge("a", 3_000_000),
      expectedState: huge("e", 5000),
      macroNote: huge("m", LIVE_DECISION_TEXT_LIMIT),
      confidence: 0.9,
      action: { type: "ask_user", params: { question: huge("q", 1_000_000), options: [huge("o", 4001), "short", 3] } },
    });
    const decision = readDecision(reply, "w1");
    const cut = (letter: string) => `${letter.repeat(LIVE_DECISION_TEXT_LIMIT - 1)}…`;
    expect(decision).toMatchObject({
      intentSummary: cut("i"),
      assistantMessage: cut("a"),
      expectedState: cut("e"),
      macroNote: "m".repeat(LIVE_DECISION_TEXT_LIMIT),
      action: { type: "ask_user", params: { question: cut("q"), options: [cut("o"), "short", 3] } },
    });
  });
});
