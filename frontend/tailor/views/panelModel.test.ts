import { describe, expect, it } from "vitest";
import { orgProcess, orgState, systemEntity, tailorDocument } from "../candidates/candidate.testkit";
import type { TailorDocument } from "../orgModel/orgModelTypes";
import { candidate } from "./panel.testkit";
import { type CandidateFilter, candidatesInView, headerFacts, showsQuickstart } from "./panelModel";

const mapped = (id: string, patch: Partial<TailorDocument> = {}) =>
  tailorDocument(id, { mappedAt: 5, mappedHash: `hash_${id}`, ...patch });

describe("the header's facts", () => {
  it("counts active documents, live candidates and spent tokens, and badges documents without a current extract", () => {
    const state = orgState({
      documents: [
        mapped("a"),
        tailorDocument("b"),
        mapped("c", { mappedHash: "old" }),
        tailorDocument("gone", { status: "stale" }),
        tailorDocument("bad", { status: "failed" }),
      ],
      processes: [orgProcess("Close")],
      entities: [systemEntity("Ledger"), systemEntity("Mail")],
    });
    state.stats.synthesisTokens = 12345;
    const list = [
      candidate("1"),
      candidate("2", { readiness: "dismissed" }),
      candidate("3", { readiness: "superseded" }),
    ];
    expect(headerFacts(state, list)).toEqual({
      activeDocuments: 3,
      countsLine: "3 documents · 1 process · 2 entities · 1 candidate · ~12,345 tokens spent",
      deterministicBadge: "2 docs read deterministically — a model pass would go deeper",
    });
  });

  it("leaves out spent tokens and the badge when there are none", () => {
    const facts = headerFacts(orgState({ documents: [mapped("a")] }), []);
    expect(facts.countsLine).toBe("1 document · 0 processes · 0 entities · 0 candidates");
    expect(facts.deterministicBadge).toBeNull();
    expect(headerFacts(orgState({ documents: [tailorDocument("a")] }), []).deterministicBadge).toBe(
      "1 doc read deterministically — a model pass would go deeper",
    );
  });
});

describe("when the start view opens", () => {
  const own = tailorDocument("own");
  const macro = tailorDocument("m", { sourceKind: "macro" });
  const cases: [string, TailorDocument[], string | undefined, boolean, boolean][] = [
    ["nothing imported", [], undefined, false, true],
    ["only macros, runs and artifacts", [macro, tailorDocument("r", { sourceKind: "run" })], undefined, false, true],
    ["the user's own document", [own, macro], undefined, false, false],
    ["own document gone stale", [tailorDocument("s", { status: "stale" })], undefined, false, true],
    ["dismissed", [], undefined, true, false],
    ["asked for with the import intent", [own], "import", true, true],
  ];
  it.each(cases)("%s", (_, documents, intent, dismissed, shown) => {
    expect(showsQuickstart(orgState({ documents }), intent, dismissed)).toBe(shown);
  });
});

describe("the candidates tab's view", () => {
  const list = [
    candidate("sample", { sample: true, confidence: "high", automatability: 1 }),
    candidate("chat", { sourcing: "conversation", confidence: "high", automatability: 1 }),
    candidate("weak", { confidence: "low", automatability: 0.5 }),
    candidate("strong-old", { confidence: "high", automatability: 0.9, createdAt: 1 }),
    candidate("strong-new", { confidence: "high", automatability: 0.9, createdAt: 2 }),
    candidate("walked", { readiness: "walked", confidence: "low", automatability: 0.1 }),
    candidate("promoted", { readiness: "promoted" }),
    candidate("dismissed", { readiness: "dismissed" }),
    candidate("superseded", { readiness: "superseded" }),
    candidate("unbound", { readiness: "needs_binding", confidence: "medium", automatability: 0.8 }),
  ];
  const cases: [CandidateFilter, string[]][] = [
    ["active", ["strong-new", "strong-old", "unbound", "weak", "walked", "chat", "sample"]],
    ["walked", ["walked"]],
    ["promoted", ["promoted"]],
    ["closed", ["dismissed", "superseded"]],
  ];
  it.each(cases)("%s: tier, then weight, then newest, the sample last", (filter, ids) => {
    expect(candidatesInView(list, filter).map((item) => item.id)).toEqual(ids);
  });
  it("all keeps every candidate", () => {
    expect(candidatesInView(list, "all")).toHaveLength(list.length);
  });
});
