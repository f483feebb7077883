import { describe, expect, it } from "vitest";

import type { ChatConversation } from "./chatExport";
import { scoreConversation, selectScored } from "./conversationValue";

const NOW = Date.UTC(2026, 5, 1);
const context = { knownSystems: ["salesforce", "excel", "netsuite"], nowMs: NOW };

const conversation = (
  id: string,
  title: string,
  user: string[],
  assistant: string[],
  updatedAt = NOW,
): ChatConversation => ({
  id,
  title,
  source: "claude",
  updatedAt,
  turns: user.flatMap((text, i) => [
    { role: "user" as const, text },
    ...(assistant[i] ? [{ role: "assistant" as const, text: assistant[i] }] : []),
  ]),
});

const routine = conversation(
  "r",
  "Weekly pipeline report",
  [
    "Every Monday I need to pull the pipeline from Salesforce into Excel and send the report to finance.",
    "Thanks, and the totals?",
  ],
  [
    "Here is the routine:\n1. Open Salesforce\n2. Run the pipeline report\n\n3. Export it as CSV\n4. Open Excel\n5. Build the pivot\n6. Email finance",
    "Add a totals row before sending. ".repeat(8),
  ],
);

describe("scoreConversation", () => {
  it("scores a pivot-table question at 0 with the five reasons", () => {
    const value = scoreConversation(
      conversation("q", "Pivot tables", ["What is a pivot table?"], ["A pivot table summarises data."]),
      context,
    );
    expect(value.score).toBe(0);
    expect(value.qualifies).toBe(false);
    expect(value.reason).toBe(
      "no step list; no known system named; too short to describe a routine; barely any content; " +
        "a question about a topic, not a task you perform",
    );
    expect(value.signals.explainerOnly).toBe(true);
  });

  it("scores a described routine high, naming its steps, systems, task language and cadence", () => {
    const value = scoreConversation(routine, context);
    expect(value.qualifies).toBe(true);
    expect(value.cadence).toBe("weekly");
    expect(value.signals).toMatchObject({ maxStepRun: 6, knownSystems: ["salesforce", "excel"], taskLanguage: true });
    expect(value.reason).toBe(
      "6 consecutive steps; names salesforce, excel; describes something you do, not something you asked about; " +
        "stated cadence (weekly)",
    );
    // 0.35 + 0.25 + 0.2 + 0.15 + 0.05 (deliverables) + 0.1 (turns) + 0.05 (recent), clamped
    expect(value.score).toBe(1);
  });

  it("takes age into account: an old routine loses the recency point", () => {
    const recent = scoreConversation({ ...routine, title: "Pipeline" }, { ...context, knownSystems: [] });
    const old = scoreConversation(
      { ...routine, title: "Pipeline", updatedAt: NOW - 800 * 86_400_000 },
      { ...context, knownSystems: [] },
    );
    expect(old.signals.ageDays).toBe(800);
    expect(recent.score - old.score).toBeCloseTo(0.1, 5);
  });
});

describe("selectScored", () => {
  it("keeps the best first up to the cap and counts the qualifying ones beyond it", () => {
    const older = { ...routine, id: "older", updatedAt: NOW - 10 * 86_400_000 };
    const question = conversation("q", "Pivot tables", ["What is a pivot table?"], ["It summarises."]);
    const scored = [older, question, routine].map((c) => ({ conversation: c, value: scoreConversation(c, context) }));
    const picked = selectScored(scored, { cap: 1 });
    expect(picked.kept.map((k) => k.conversation.id)).toEqual(["r"]);
    expect(picked.overCap).toBe(1);
    expect(picked.skipped).toEqual([
      { title: "Pivot tables", score: 0, reason: expect.stringContaining("no step list") },
    ]);
  });
});
