import { describe, expect, it } from "vitest";

import { isChatExportCandidate, parseChatExport } from "./chatExport";
import { conversationDocName, conversationTranscript } from "./conversationTranscript";

const claudeExport = JSON.stringify([
  {
    uuid: "c1",
    name: " Month-end close ",
    created_at: "2026-01-02T10:00:00Z",
    updated_at: "2026-01-05T10:00:00Z",
    chat_messages: [
      { sender: "human", text: "How do I close the month?", created_at: "2026-01-02T10:00:00Z" },
      {
        sender: "assistant",
        text: "short",
        content: [
          { type: "text", text: "1. Export the ledger" },
          { type: "text", text: "2. Reconcile" },
        ],
        attachments: [{ file_name: "ledger.csv", extracted_content: "a,b" }, { file_name: "empty.txt" }],
      },
    ],
  },
  { uuid: "c2", name: "", chat_messages: [{ sender: "human", text: "hi" }] },
  {
    uuid: "c3",
    chat_messages: [
      { sender: "system", text: "rules" },
      { sender: "human", text: "   " },
    ],
  },
]);

const node = (id: string, parent: string | null, role: string, text: string, time: number, extra = {}) => ({
  id,
  parent,
  message: { author: { role }, create_time: time, content: { content_type: "text", parts: [text] }, ...extra },
});

describe("parseChatExport", () => {
  it("reads a Claude export: content items, attachments, and an entry without turns counted empty", () => {
    const parsed = parseChatExport(claudeExport);
    expect(parsed?.source).toBe("claude");
    expect(parsed?.conversations).toHaveLength(2);
    expect(parsed?.emptyEntries).toBe(1);
    const [close, hi] = parsed!.conversations;
    expect(close.title).toBe("Month-end close");
    expect(close.createdAt).toBe(Date.parse("2026-01-02T10:00:00Z"));
    expect(close.turns[1]).toEqual({
      role: "assistant",
      text: "1. Export the ledger\n\n2. Reconcile\n\n[attached: ledger.csv]\na,b",
      attachments: ["ledger.csv", "empty.txt"],
    });
    expect(hi.title).toBe("Untitled Claude conversation");
  });

  it("falls back to every ChatGPT node in time order when the current-node chain is broken", () => {
    const mapping = {
      b: node("b", "missing", "assistant", "second", 1_700_000_200),
      a: node("a", null, "user", "first", 1_700_000_100),
      h: node("h", "a", "user", "hidden", 1_700_000_150, { metadata: { is_visually_hidden_from_conversation: true } }),
      s: node("s", null, "system", "system prompt", 1_700_000_000),
    };
    const parsed = parseChatExport(JSON.stringify([{ title: "T", conversation_id: "g1", current_node: "b", mapping }]));
    expect(parsed?.source).toBe("chatgpt");
    expect(parsed?.conversations[0].turns.map((t) => [t.role, t.text, t.ts])).toEqual([
      ["user", "first", 1_700_000_100_000],
      ["assistant", "second", 1_700_000_200_000],
    ]);
  });

  it("follows the ChatGPT chain from the current node when it holds", () => {
    const mapping = {
      a: node("a", null, "user", "question", 1_700_000_100),
      b: node("b", "a", "assistant", "answer", 1_700_000_050),
      x: node("x", "a", "assistant", "abandoned branch", 1_700_000_060),
    };
    const parsed = parseChatExport(JSON.stringify({ conversations: [{ id: "g2", current_node: "b", mapping }] }));
    expect(parsed?.conversations[0].turns.map((t) => t.text)).toEqual(["question", "answer"]);
    expect(parsed?.conversations[0].id).toBe("g2");
  });

  it.each([
    ["plain text", "hello world"],
    ["JSON of another kind", JSON.stringify({ items: [1, 2] })],
    ["a Claude head that is not JSON", '[{"chat_messages": [ broken'],
    ["only empty conversations", JSON.stringify([{ chat_messages: [] }])],
  ])("answers nothing for %s", (_name, raw) => {
    expect(parseChatExport(raw)).toBeUndefined();
  });
});

describe("isChatExportCandidate", () => {
  it.each([
    ["data.json", "json", true],
    ["export/Conversations.JSON", "", true],
    ["talk.conversation", "conversation", true],
    ["talk.conversations", "conversations", true],
    ["talk.conversation.json", "json", true],
    ["notes.txt", "txt", false],
    ["conversations.md", "md", false],
  ])("%s (%s) → %s", (name, ext, expected) => {
    expect(isChatExportCandidate(name, ext)).toBe(expected);
  });
});

describe("conversationTranscript", () => {
  it("keeps the first 20 and the last 40 of 100 turns, with the omission line", () => {
    const turns = Array.from({ length: 100 }, (_, i) => ({
      role: (i % 2 ? "assistant" : "user") as "user" | "assistant",
      text: `turn ${i}`,
    }));
    const text = conversationTranscript({
      id: "x",
      title: "Long",
      source: "chatgpt",
      createdAt: Date.UTC(2026, 0, 2),
      turns,
    });
    expect(text).toContain(
      "Transcript of a ChatGPT conversation · 100 turns · started 2026-01-02 · last active 2026-01-02.",
    );
    expect(text).toContain("turn 19\n\n[40 middle turns omitted]\n\nYou said:\nturn 60");
    expect(text).not.toContain("turn 20\n");
    expect(text.match(/^(You said:|ChatGPT replied:)$/gm)).toHaveLength(60);
  });

  it("says undated, lists attachments and cuts a long turn", () => {
    const text = conversationTranscript({
      id: "y",
      title: "T",
      source: "claude",
      turns: [{ role: "user", text: `  ${"x".repeat(7000)}  `, attachments: ["a.pdf", "b.csv"] }],
    });
    expect(text).toContain("started undated · last active undated.");
    expect(text).toContain(`You said:\n(attached: a.pdf, b.csv)\n${"x".repeat(6000)}\n…[turn truncated]\n`);
  });

  it("names the document from a title with unsafe characters", () => {
    const named = (title: string) => conversationDocName({ id: "1", title, source: "claude", turns: [] });
    expect(named('Q3: "Sales" / <report>?')).toBe("Q3 Sales report.conversation.md");
    expect(named(" :: ")).toBe("Untitled conversation.conversation.md");
  });
});
