import { jsonrepair } from "jsonrepair";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { LIVE_DECISION_TEXT_LIMIT, buildDecisionPrompt, readDecision } from "./liveDecision";
import type { LiveAnnotation, LiveMessage, LiveNavigationEntry } from "./liveTypes";

vi.mock("jsonrepair", async (importOriginal) => {
  const actual = await importOriginal<typeof import("jsonrepair")>();
  return { jsonrepair: vi.fn(actual.jsonrepair) };
});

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

  const LIMIT = LIVE_DECISION_TEXT_LIMIT;
  /** The first 3,999 characters and "…", less the half of a character the place would split. */
  const cutText = (value: string) => {
    const kept = value.slice(0, LIMIT - 1);
    return `${/[\uD800-\uDBFF]$/.test(kept) ? kept.slice(0, -1) : kept}…`;
  };
  const long = (word: string) => word.repeat(Math.ceil(1_000_000 / word.length));
  const hugeDecision = {
    intentSummary: long("what is wanted "),
    confidence: 0.2,
    assistantMessage: long("a long answer "),
    action: { type: "ask_user", params: { question: long("which one? ") } },
  };
  const cutDecision = {
    intentSummary: cutText(hugeDecision.intentSummary),
    assistantMessage: cutText(hugeDecision.assistantMessage),
    action: { type: "ask_user", params: { question: cutText(hugeDecision.action.params.question) } },
  };
  const good = JSON.stringify(hugeDecision);

  beforeEach(() => {
    vi.mocked(jsonrepair).mockClear();
  });

  it.each([
    ["a trailing comma", `${good.slice(0, -1)},}`],
    ["smart quotes round a key", good.replace('"confidence"', "\u201Cconfidence\u201D")],
    ["a reply cut off inside the question", good.slice(0, -100_000)],
    ["prose round the JSON", `Here it is: ${good} Hope this helps.`],
    ["a fence", `\`\`\`json\n${good}\n\`\`\``],
  ])("reads a huge reply with %s, its texts cut before any mending", (_, reply) => {
    expect(readDecision(reply, "w1")).toMatchObject(cutDecision);
    for (const [text] of vi.mocked(jsonrepair).mock.calls) expect(text.length).toBeLessThan(4 * LIMIT);
  });

  it.each([
    ["a \\u escape", "\\u00e9", "é"],
    ["an escaped quote", '\\"', '"'],
    ["an escaped backslash", "\\\\", "\\"],
    ["a newline", "\\n", "\n"],
    ["a surrogate pair", "\\ud83d\\ude00", "\u{1F600}"],
  ])("cuts a text with %s at the limit as the whole text would be cut", (_, escaped, decoded) => {
    for (const at of [LIMIT - 2, LIMIT - 1, LIMIT, LIMIT + 1]) {
      const raw = (tail: string) => `${"x".repeat(at)}${tail}${"y".repeat(LIMIT)}`;
      const reply = `{"assistantMessage": "${raw(escaped)}", "action": {"type": "wait", "params": {}}}`;
      expect(readDecision(reply, "w1").assistantMessage).toBe(cutText(raw(decoded)));
    }
  });

  it("reads a huge decision sent as one encoded string, or after prose with a stray quote", () => {
    for (const reply of [JSON.stringify(good), `The "best" choice, "I think: ${good}`])
      expect(readDecision(reply, "w1")).toMatchObject(cutDecision);
  });

  describe("the action's own texts", () => {
    const typed = Array.from({ length: 5000 }, (_, i) => "abcdefghij"[i % 10]).join("");
    const url = `https://example.com/${"segment/".repeat(1000)}end`;
    const tricky = `${"q".repeat(4500)} "quoted" \\ back\nline é 😀 ${"z".repeat(10)}`;
    const reply = (params: Record<string, unknown>, type = "type") =>
      JSON.stringify({ intentSummary: "i".repeat(2_000_000), confidence: 0.9, action: { type, params } });

    it.each([
      ["a 5,000-character text to type", "type", { windowId: "w1", text: typed }],
      ["a long address to navigate to", "navigate", { windowId: "w1", url }],
      ["a text with escapes, quotes and a surrogate pair", "type", { windowId: "w1", text: tricky }],
      ["keys in a list", "keys", { windowId: "w1", keys: ["ctrl", "x".repeat(5000)] }],
    ])("carries %s whole, beside cut texts of its own", (_name, type, params) => {
      const decision = readDecision(reply(params, type), "w1");
      expect(decision.action).toEqual({ type, params });
      expect(decision.intentSummary).toBe(cutText("i".repeat(2_000_000)));
    });

    it.each([
      ["a trailing comma", (text: string) => `${text.slice(0, -1)},}`],
      ["prose round it", (text: string) => `Here: ${text} done`],
      ["a fence", (text: string) => `\`\`\`json\n${text}\n\`\`\``],
    ])("carries a long text whole through a reply mended for %s", (_name, bend) => {
      const decision = readDecision(bend(reply({ windowId: "w1", text: tricky })), "w1");
      expect(decision.action?.params.text).toBe(tricky);
    });

    it("carries what a reply cut off inside the text holds, and falls back where that cannot be read", () => {
      const whole = reply({ windowId: "w1", text: typed });
      const cutOff = whole.slice(0, whole.indexOf(typed) + 4500);
      expect(readDecision(cutOff, "w1").action).toEqual({
        type: "type",
        params: { windowId: "w1", text: typed.slice(0, 4500) },
      });
      const halfEscape = `${whole.slice(0, whole.indexOf(typed) + 4500)}\\u00`;
      expect(readDecision(halfEscape, "w1").action?.params.text).toBe(typed.slice(0, 4500));
    });

    it.each([
      [
        "a long label nested in an object",
        "click",
        { windowId: "w1", target: { label: "L".repeat(5000), at: [1, 2] } },
      ],
      ["a long text in a list in an object", "click", { windowId: "w1", target: { names: ["n".repeat(5000)] } }],
    ])("carries %s whole, no mark of the cut left in it", (_name, type, params) => {
      const decision = readDecision(reply(params, type), "w1");
      expect(decision.action).toEqual({ type, params });
      expect(JSON.stringify(decision)).not.toContain("\\u0000");
    });

    it.each([100, 5000])("types a text of %i characters holding an escape the mending accepts", (length) => {
      const text = `it's ${"x".repeat(length)}`;
      const written = `{"confidence": 0.9, "action": {"type": "type", "params": {"windowId": "w1", "text": "it\\'s ${"x".repeat(length)}"}}}`;
      expect(readDecision(written, "w1").action).toEqual({ type: "type", params: { windowId: "w1", text } });
    });

    it("cuts a question to the user, which is only shown", () => {
      const decision = readDecision(
        reply({ question: "q".repeat(5000), options: ["o".repeat(5000)] }, "ask_user"),
        "w1",
      );
      expect(decision.action?.params).toEqual({
        question: cutText("q".repeat(5000)),
        options: [cutText("o".repeat(5000))],
      });
    });
  });

  it.each([
    ["written as it is", JSON.stringify({ assistantMessage: "😀".repeat(2500), action: { type: "wait", params: {} } })],
    ["escaped", `{"assistantMessage": "${"\\ud83d\\ude00".repeat(2500)}", "action": {"type": "wait", "params": {}}}`],
  ])("cuts a text of 2,500 emoji %s on a character boundary", (_name, reply) => {
    const message = readDecision(reply, "w1").assistantMessage;
    expect(message).toBe(`${"😀".repeat(1999)}…`);
    expect(message).not.toMatch(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/);
  });
});
