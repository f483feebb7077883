import { describe, expect, it } from "vitest";
import type { DocumentExtract, ExtractedProcess } from "./documentExtract";
import { MAP_SCHEMA, mapPrompt, mergeMapped, parseMapReply, stepSimilar } from "./mapPass";

const CHUNK = "Intro.\nWe close the books in NetSuite every month.\n1. Export the ledger\n2. Reconcile “accounts”";

function process(name: string, steps: string[], patch: Partial<ExtractedProcess> = {}): ExtractedProcess {
  return {
    name,
    purpose: "",
    trigger: "",
    steps: steps.map((description) => ({ description })),
    inputs: [],
    outputs: [],
    systems: [],
    owners: [],
    successCriteria: [],
    risks: [],
    quote: name,
    inferred: false,
    ...patch,
  };
}

describe("the map prompt", () => {
  it("reads as fixed, with the part number and the chunk between triple quotes", () => {
    const prompt = mapPrompt("SOP.md", "CHUNK TEXT", 1, 3);
    const lines = prompt.split("\n");
    expect(lines[0]).toBe(
      "You are building an ORGANIZATION MODEL from a company's own documents for a desktop-automation product.",
    );
    expect(lines[3]).toBe('SOURCE DOCUMENT: "SOP.md" (part 2 of 3)');
    expect(lines[10]).toBe(
      '- "kind" for entities: process, system, role, team, deliverable, metric, goal, policy, term, customer_type.',
    );
    expect(prompt.endsWith('TEXT\n"""\nCHUNK TEXT\n"""\n\nReturn ONLY JSON matching the schema.')).toBe(true);
    expect(MAP_SCHEMA.required).toEqual(["entities", "processes"]);
    expect(MAP_SCHEMA.properties.processes.items.required).toEqual(["name", "steps", "quote"]);
  });
});

describe("parseMapReply", () => {
  const reply = (value: unknown) => JSON.stringify(value);

  it("keeps verbatim items with their offsets, drops paraphrased entities and counts them", () => {
    const result = parseMapReply(
      reply({
        entities: [
          {
            kind: "system",
            name: " NetSuite ",
            quote: "close the books in  NETSUITE",
            aliases: ["NS", 4],
            summary: "ERP",
          },
          { kind: "system", name: "Ledger", quote: "we shut the books in the ERP" },
          { kind: "widget", name: "X", quote: "Intro." },
          { kind: "role", name: "", quote: "Intro." },
        ],
        processes: [
          {
            name: "Month close",
            quote: "We close the books",
            cadence: "every month",
            steps: [
              { description: "Export the ledger", quote: "1. Export the ledger", systemName: " NetSuite " },
              { description: "Reconcile", quote: 'Reconcile "accounts"' },
              { description: "Approve", quote: "Sign everything off" },
              { description: "" },
            ],
            owners: [" Controller ", "", 3],
          },
          { name: "Invented", quote: "nowhere in the text", steps: [] },
        ],
      }),
      CHUNK,
      1000,
    );
    expect(result.dropped).toBe(5);
    expect(result.entities).toEqual([
      { kind: "system", name: "NetSuite", aliases: ["NS"], summary: "ERP", quote: "close the books in NETSUITE" },
    ]);
    const [mapped] = result.processes;
    expect(mapped).toMatchObject({ name: "Month close", cadence: "monthly", owners: ["Controller"], charOffset: 1007 });
    expect(mapped.steps).toEqual([
      {
        description: "Export the ledger",
        systemName: "NetSuite",
        quote: "1. Export the ledger",
        charOffset: 1000 + CHUNK.indexOf("1."),
      },
      { description: "Reconcile", quote: 'Reconcile "accounts"' },
      { description: "Approve" },
    ]);
  });

  it.each([
    ["prose", "I could not find anything."],
    ["a list", "[1, 2]"],
  ])("an unparsable reply (%s) gives nothing and counts nothing", (_name, text) => {
    expect(parseMapReply(text, CHUNK, 0)).toEqual({ entities: [], processes: [], dropped: 0 });
  });

  it("reads a fenced reply", () => {
    const text = '```json\n{"entities":[{"kind":"term","name":"Books","quote":"the books"}],"processes":[]}\n```';
    expect(parseMapReply(text, CHUNK, 0).entities[0].name).toBe("Books");
  });
});

describe("mergeMapped", () => {
  const prepass: DocumentExtract = {
    documentId: "d1",
    hash: "h",
    level: "prepass",
    entities: [{ kind: "system", name: "NetSuite", quote: "q" }],
    processes: [process("Month-End Close", ["Export the trial balance", "Reconcile the bank", "Post entries"])],
    createdAt: 1,
  };

  it("adds only new entities and processes that are neither name- nor step-similar", () => {
    const merged = mergeMapped(
      prepass,
      {
        entities: [
          { kind: "system", name: "the netsuite", quote: "q" },
          { kind: "role", name: "NetSuite", quote: "q" },
        ],
        processes: [
          process("Month-End Close (Finance)", ["x"]),
          process("Closing", ["Export the trial balance now", "Reconcile the bank", "Something else"]),
          process("Vendor Onboarding", ["Collect the W-9 form"]),
        ],
      },
      "openai-compatible:m",
      9,
    );
    expect(merged).toMatchObject({ level: "mapped", mappedBy: "openai-compatible:m", createdAt: 9 });
    expect(merged.entities.map((e) => `${e.kind}:${e.name}`)).toEqual(["system:NetSuite", "role:NetSuite"]);
    expect(merged.processes.map((p) => p.name)).toEqual(["Month-End Close", "Vendor Onboarding"]);
  });
});

describe("stepSimilar", () => {
  const steps = (...descriptions: string[]) => descriptions.map((description) => ({ description }));
  it.each([
    [
      "the same steps",
      steps("Open the CRM", "Run the report", "Export it"),
      steps("open the crm", "Run the report!", "Export it"),
      true,
    ],
    [
      "one step of two differs (two of two needed)",
      steps("Open the CRM", "Run it"),
      steps("Open the CRM", "Export it"),
      false,
    ],
    [
      "three matches suffice for long lists",
      steps("a step one", "a step two", "a step three", "x", "y"),
      steps("A step one", "a step two", "a step three", "p", "q"),
      true,
    ],
    [
      "a prefix of 12 or more characters",
      steps("Export the pipeline", "Email finance"),
      steps("Export the pipeline report to Excel", "Email finance"),
      true,
    ],
    [
      "a prefix of fewer than 12 characters",
      steps("Export it", "Email finance"),
      steps("Export it to Excel", "Email finance"),
      false,
    ],
    [
      "a prefix in either direction",
      steps("Export the pipeline report to Excel", "Email finance"),
      steps("Export the pipeline", "Email finance"),
      true,
    ],
    ["no steps on one side", steps(), steps("Open the CRM"), false],
  ])("%s", (_name, newer, older, similar) => {
    expect(stepSimilar(newer, older)).toBe(similar);
  });
});
