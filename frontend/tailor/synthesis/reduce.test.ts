import { describe, expect, it } from "vitest";
import { contentHash, contradictionId } from "../orgModel/contentHash";
import type { TailorCollection, TailorDocument } from "../orgModel/orgModelTypes";
import { scoreAutomatability } from "./automatability";
import type { DocumentExtract, ExtractedProcess } from "./documentExtract";
import { estimateSynthesis } from "./estimate";
import { knownSystemsOf, linkSystem, matchesKnownSystem, reduceExtracts } from "./reduce";
import { type SynthesisWorld, synthesisWorldOf } from "./worldLinks";

const WORLD: SynthesisWorld = {
  programs: [{ id: "prog_netsuite_exe", name: "NetSuite", exeHints: ["netsuite.exe"] }],
  sites: [{ host: "www.portal.example.com", origin: "https://www.portal.example.com" }],
  locations: [{ id: "loc_1", programId: "prog_netsuite_exe" }],
};

function doc(
  id: string,
  sourceKind: TailorDocument["sourceKind"],
  patch: Partial<TailorDocument> = {},
): TailorDocument {
  return {
    id,
    collectionId: "col_a",
    name: id,
    origin: id,
    sourceKind,
    ext: "md",
    sizeBytes: 1,
    hash: `hash_${id}`,
    importedAt: 0,
    modifiedAt: 0,
    extraction: { method: "native_text", chars: 3000, truncated: false },
    status: "extracted",
    ...patch,
  };
}

function proc(steps: number, quoted: boolean, patch: Partial<ExtractedProcess> = {}): ExtractedProcess {
  return {
    name: "Month-End Close",
    purpose: "",
    trigger: "",
    steps: Array.from({ length: steps }, (_, i) => ({
      description: `Open NetSuite and export report ${i + 1}`,
      ...(quoted ? { quote: `step ${i + 1}` } : {}),
    })),
    inputs: [],
    outputs: [],
    systems: ["NetSuite"],
    owners: [],
    successCriteria: [],
    risks: [],
    quote: "Month-End Close",
    inferred: false,
    ...patch,
  };
}

const extractOf = (documentId: string, patch: Partial<DocumentExtract>): DocumentExtract => ({
  documentId,
  hash: `hash_${documentId}`,
  level: "prepass",
  entities: [],
  processes: [],
  createdAt: 0,
  ...patch,
});

describe("world-model links", () => {
  it("knows programs, executable hints, hosts and host labels", () => {
    expect([...knownSystemsOf(WORLD)].sort()).toEqual(["example", "netsuite", "portal.example.com"]);
    expect(matchesKnownSystem("NetSuite ERP", knownSystemsOf(WORLD))).toBe(true);
    expect(matchesKnownSystem("Xero", knownSystemsOf(WORLD))).toBe(false);
  });

  it.each([
    ["NetSuite", { programIds: ["prog_netsuite_exe"], siteOrigins: [], locationIds: ["loc_1"] }],
    ["portal", { programIds: [], siteOrigins: ["https://www.portal.example.com"], locationIds: [] }],
    ["Xero", undefined],
  ])("links %s", (name, links) => {
    expect(linkSystem(name, WORLD)).toEqual(links);
  });

  it("reads the desktop world state's program and site entities", () => {
    const world = synthesisWorldOf({
      entities: [
        { type: "program", id: "prog_x", name: "x", exeHints: ["x.exe"], locations: ["loc_9"] },
        { type: "site", id: "site_1", origin: "https://a.test", locations: [] },
      ],
    });
    expect(world).toEqual({
      programs: [{ id: "prog_x", name: "x", exeHints: ["x.exe"] }],
      sites: [{ host: "a.test", origin: "https://a.test" }],
      locations: [{ id: "loc_9", programId: "prog_x" }],
    });
  });
});

describe("reduceExtracts", () => {
  const documents = [doc("sop", "file"), doc("chat", "conversation"), doc("old", "file", { status: "stale" })];
  const extracts = [
    extractOf("sop", {
      processes: [proc(4, true, { cadence: "monthly" })],
      entities: [
        { kind: "system", name: "NetSuite", quote: "We use NetSuite." },
        { kind: "term", name: "TB", aliases: ["Trial Balance"], quote: "TB (Trial Balance)" },
      ],
    }),
    extractOf("chat", {
      processes: [proc(6, false, { cadence: "monthly" })],
      entities: [
        { kind: "system", name: "netsuite", quote: "netsuite again", inferred: true },
        { kind: "term", name: "Trial Balance", quote: "the trial balance" },
      ],
    }),
    extractOf("old", { entities: [{ kind: "role", name: "Ghost", quote: "gone" }] }),
  ];

  it("keeps the primary version's steps, mixes sourcing and records the steps contradiction", () => {
    const result = reduceExtracts({
      extracts,
      documents,
      world: WORLD,
      previousEntities: [],
      previousProcesses: [],
      editPressure: {},
      now: 5,
    });
    expect(result.processes).toHaveLength(1);
    const [process] = result.processes;
    expect(process).toMatchObject({
      id: "proc_month_end_close",
      sourcing: "mixed",
      cadence: "monthly",
      trigger: "manual",
      documentIds: ["sop", "chat"],
      systems: ["ent_system_netsuite"],
      confidence: "medium",
    });
    expect(process.steps).toHaveLength(4);
    expect(process.steps[0]).toMatchObject({
      order: 1,
      inferred: false,
      systemEntityId: "ent_system_netsuite",
      evidence: [{ documentId: "sop", quote: "step 1" }],
    });
    expect(result.contradictions).toEqual([
      expect.objectContaining({
        id: contradictionId("proc_month_end_close", "steps", "sop", "chat"),
        field: "steps",
        a: expect.objectContaining({ documentId: "sop", value: "4 steps" }),
        b: expect.objectContaining({ documentId: "chat", value: "6 steps" }),
      }),
    ]);
    const netsuite = result.entities.find((e) => e.id === "ent_system_netsuite")!;
    expect(netsuite).toMatchObject({
      mentions: 2,
      sourcing: "mixed",
      confidence: "medium",
      summary: "Seen on this machine.",
      dwmLinks: { programIds: ["prog_netsuite_exe"], locationIds: ["loc_1"] },
    });
    expect(result.entities.find((e) => e.kind === "term")).toMatchObject({ name: "TB", mentions: 2 });
    expect(result.entities.some((e) => e.name === "Ghost")).toBe(false);
    expect(result.corpusHash).toBe(contentHash(["hash_sop", "hash_chat"]));
  });

  it("keeps previous ids, records a cadence contradiction, and gives a named unknown system an entity", () => {
    const result = reduceExtracts({
      extracts: [
        extractOf("sop", {
          processes: [proc(3, true, { cadence: "monthly", name: "Close the month", systems: ["Ledgerly"] })],
        }),
        extractOf("b", { processes: [proc(3, true, { cadence: "weekly", name: "close the month" })] }),
      ],
      documents: [doc("sop", "file"), doc("b", "file")],
      world: WORLD,
      previousEntities: [],
      previousProcesses: [{ id: "proc_kept", name: "Close The Month" } as never],
      editPressure: { proc_kept: 1 },
      tiers: { b: "supporting" },
    });
    const [process] = result.processes;
    expect(process.id).toBe("proc_kept");
    expect(process.automatabilityReason).toContain("earlier walkthroughs needed edits");
    expect(result.contradictions.map((c) => c.field)).toEqual(["cadence"]);
    expect(process.systems).toContain("ent_system_ledgerly");
    expect(result.entities.find((e) => e.id === "ent_system_ledgerly")).toMatchObject({
      confidence: "low",
      mentions: 1,
    });
  });
});

describe("scoreAutomatability", () => {
  const known = new Set(["netsuite"]);
  const step = (description: string, quoted = true) => ({ description, ...(quoted ? { quote: description } : {}) });

  it("five quoted UI steps, a known system, weekly: 0.9 and qualifies", () => {
    const result = scoreAutomatability(
      {
        steps: ["Open the report", "Click Export", "Save the file", "Email it", "Close the window"].map((d) => step(d)),
        systems: ["NetSuite"],
        cadence: "weekly",
      },
      { knownSystems: known },
    );
    expect(result.score).toBe(0.9);
    expect(result.qualifies).toBe(true);
    expect(result.reason).toBe(
      "uses a system this machine has seen; steps are concrete UI actions; stated cadence (weekly)",
    );
  });

  it.each([
    [
      "judgment, inference and edits",
      { steps: [step("Decide the terms", false), step("Negotiate price", false)], systems: ["Unknown Tool"] },
      0.5,
      0,
      "names a system not yet seen on this machine; only 0% of steps are UI actions; 2 step(s) need human judgment; fewer than 3 steps; 100% of steps are inferred, not quoted; earlier walkthroughs needed edits",
    ],
    [
      "nothing documented",
      { steps: [] },
      0,
      0,
      "no system named; no steps documented; 100% of steps are inferred, not quoted",
    ],
  ])("%s", (_name, process, pressure, score, reason) => {
    const result = scoreAutomatability(process, { knownSystems: known, editPressure: pressure });
    expect(result.score).toBe(score);
    expect(result.reason).toBe(reason);
    expect(result.qualifies).toBe(false);
  });
});

describe("estimateSynthesis", () => {
  const collections: TailorCollection[] = [
    { id: "col_a", label: "A", kind: "folder", ignore: [], docCount: 0, createdAt: 0 },
    { id: "col_l", label: "L", kind: "folder", ignore: [], docCount: 0, createdAt: 0, localOnly: true },
  ];
  const ten = Array.from({ length: 10 }, (_, i) => doc(`d${i}`, "file"));

  it("10 unmapped documents of 3000 characters: 10 chunks, 28,500 tokens", () => {
    expect(estimateSynthesis(ten, collections, "compat/m", 400_000)).toEqual({
      documents: 10,
      chars: 30_000,
      chunks: 10,
      calls: 10,
      estimatedTokens: 28_500,
      provider: "openai-compatible",
      model: "compat/m",
      isLocalModel: false,
      localOnlyExcluded: 0,
      alreadyMapped: 0,
      overBudget: false,
      budgetTokens: 400_000,
    });
  });

  it("passes over mapped, local-only (for a cloud model), inactive and empty documents", () => {
    const documents = [
      doc("big", "file", { extraction: { method: "native_text", chars: 11_601, truncated: false } }),
      doc("mapped", "file", { mappedHash: "hash_mapped" }),
      doc("local", "file", { collectionId: "col_l" }),
      doc("failed", "file", { status: "failed" }),
      doc("empty", "file", { extraction: { method: "unsupported", chars: 0, truncated: false } }),
    ];
    expect(estimateSynthesis(documents, collections, "gpt-5", 5000)).toMatchObject({
      documents: 3,
      chunks: 3,
      alreadyMapped: 1,
      localOnlyExcluded: 1,
      overBudget: true,
    });
    expect(estimateSynthesis(documents, collections, "corvanthe/text.local", 5000)).toMatchObject({
      isLocalModel: true,
      chunks: 4,
      localOnlyExcluded: 0,
    });
    expect(estimateSynthesis(documents, collections, "webllm/x", 0, { changedOnly: false }).chunks).toBe(5);
  });
});
