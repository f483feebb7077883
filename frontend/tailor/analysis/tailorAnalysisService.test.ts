import { describe, expect, it, vi } from "vitest";
import type { GenerateOptions } from "../../models/llmService";
import { LlmUsage } from "../../models/llmUsage";
import { MemoryStorage } from "../../testing/fakeNative";
import { orgProcess, tailorDocument } from "../candidates/candidate.testkit";
import { MissionCandidateService } from "../candidates/missionCandidateService";
import { OrgModelService } from "../orgModel/orgModelService";
import type { TailorDocument } from "../orgModel/orgModelTypes";
import { extractKeyOf } from "../synthesis/documentExtract";
import { type PrepassInput, prepassOf } from "../synthesis/prepass";
import { type ReduceInput, reduceExtracts } from "../synthesis/reduce";
import { tailorAnalysisLoader } from "./analysisLoader";
import type { AnalysisProgress, CancelToken, TailorAnalysisDeps } from "./analysisTypes";
import { findingLine, orderBySourcePriority } from "./findings";
import { ALREADY_RUNNING, TailorAnalysisService, textKeyOf } from "./tailorAnalysisService";

const CLOUD = "gemini-3.5-flash";
const LOCAL = "webllm/Qwen2.5-3B-Instruct-q4f16_1-MLC";

const sop = (title: string, system: string) => {
  const subject = title.toLowerCase();
  return [
    title,
    "",
    `1. Open ${system} and export the ${subject} list`,
    `2. Check each ${subject} line against its source`,
    `3. Email the ${subject} summary to its owner`,
    "",
  ].join("\n");
};

type Reply = string | Error | ((prompt: string) => string);

/** A planning model answering by document name; every call is kept with its prompt and reply. */
class ScriptedModel {
  model = CLOUD;
  readonly calls: { document: string; prompt: string; reply: string | null }[] = [];
  onCall: (document: string) => void = () => undefined;

  constructor(private readonly replies: Record<string, Reply> = {}) {}

  resolveModelForTask = () => this.model;

  generateContent = async (prompt: string, _task: string, _options?: GenerateOptions): Promise<string> => {
    const document = /SOURCE DOCUMENT: "([^"]+)"/.exec(prompt)?.[1] ?? "";
    this.onCall(document);
    const reply = this.replies[document] ?? '{"entities": [], "processes": []}';
    if (reply instanceof Error) {
      this.calls.push({ document, prompt, reply: null });
      throw reply;
    }
    const text = typeof reply === "function" ? reply(prompt) : reply;
    this.calls.push({ document, prompt, reply: text });
    return text;
  };

  /** What the model service books for the calls that answered. */
  bookedTokens(): number {
    return this.calls
      .filter((call) => call.reply !== null)
      .reduce((sum, call) => sum + Math.ceil((call.prompt.length + call.reply!.length) / 4), 0);
  }
}

interface SetupOptions {
  documents?: { doc: TailorDocument; text: string }[];
  model?: ScriptedModel;
  tailor?: Record<string, unknown>;
}

function setup(options: SetupOptions = {}) {
  let clock = 1_000_000;
  const now = () => clock;
  const timers = { setTimeout: () => 0, clearTimeout: () => undefined };
  const storage = new MemoryStorage();
  const orgModel = new OrgModelService({ storage: () => storage, openStore: async () => null, now, timers });
  const candidates = new MissionCandidateService({
    storage: () => storage,
    openStore: async () => null,
    now,
    timers,
    orgModel,
    verificationPolicy: () => "standard",
  });
  const corpus = new Map<string, string>();
  const reads: string[] = [];
  for (const { doc, text } of options.documents ?? []) {
    corpus.set(textKeyOf(doc.id), text);
    orgModel.upsertDocument({ ...doc, extraction: { ...doc.extraction, chars: doc.extraction.chars || text.length } });
  }
  const model = options.model ?? new ScriptedModel();
  const world = { onRead: () => undefined as void };
  const deps: TailorAnalysisDeps = {
    orgModel,
    candidates,
    corpus: {
      read: async (key: string) => {
        reads.push(key);
        return corpus.get(key) ?? null;
      },
      write: async (key: string, text: string) => void corpus.set(key, text),
    },
    world: () => {
      world.onRead();
      return { entities: [] };
    },
    llm: model,
    settings: () => ({ tailor: options.tailor ?? {} }),
    now,
    yieldToPage: async () => undefined,
  };
  const service = new TailorAnalysisService(deps);
  return { service, deps, orgModel, candidates, corpus, reads, model, world, advance: (ms: number) => (clock += ms) };
}

const docWith = (id: string, text: string, patch: Partial<TailorDocument> = {}) => ({
  doc: tailorDocument(id, { extraction: { method: "native_text", chars: 0, truncated: false }, ...patch }),
  text,
});

const nameOf = (call: { document: string }) => call.document;

describe("analyze: the budget and where mapping may go", () => {
  const huge = () =>
    docWith("big", sop("Invoice Approval Process", "NetSuite"), {
      extraction: { method: "native_text", chars: 5800 * 176, truncated: false },
    });

  it("fails over budget before any model call, with grouped digits; allowOverBudget lets it run", async () => {
    const { service, model } = setup({ documents: [huge()] });
    const seen: AnalysisProgress[] = [];
    await expect(service.analyze({}, (p) => seen.push(p))).rejects.toThrow(
      "Estimated 501,600 tokens exceeds the Tailor budget (400,000). Raise the budget in Settings or analyze changed documents only.",
    );
    expect(model.calls).toEqual([]);
    expect(seen.at(-1)).toMatchObject({ phase: "error", note: expect.stringContaining("Estimated 501,600 tokens") });
    expect(service.isRunning()).toBe(false);

    const final = await service.analyze({ allowOverBudget: true });
    expect(final.phase).toBe("done");
    expect(model.calls.map(nameOf)).toEqual(["big.md"]);
  });

  it("with cloud models not allowed, only prepasses and reduces, and says nothing new is mapped", async () => {
    const { service, model } = setup({
      documents: [
        docWith("a", sop("Invoice Approval Process", "NetSuite")),
        docWith("b", sop("Vendor Onboarding Process", "Excel")),
      ],
      tailor: { cloudAllowed: false },
    });
    expect(await service.estimate()).toMatchObject({
      chunks: 0,
      calls: 0,
      estimatedTokens: 0,
      overBudget: false,
      localOnlyExcluded: 2,
    });
    const seen: AnalysisProgress[] = [];
    const final = await service.analyze({}, (p) => seen.push(p));
    expect(model.calls).toEqual([]);
    expect(seen.find((p) => p.phase === "map")?.note).toBe("Nothing new to map — reusing stored extracts (zero LLM).");
    expect(final).toMatchObject({ phase: "done", tokens: 0 });
    expect(final.found.processes).toBe(2);

    model.model = LOCAL;
    expect(await service.estimate()).toMatchObject({ chunks: 2, localOnlyExcluded: 0 });
  });

  it("keeps a local-only collection away from a cloud model", async () => {
    const { service, model, orgModel } = setup({
      documents: [
        docWith("a", sop("Invoice Approval Process", "NetSuite")),
        docWith("b", sop("Vendor Onboarding Process", "Excel"), { collectionId: "col_private" }),
      ],
    });
    orgModel.upsertCollection({
      id: "col_private",
      label: "Private",
      kind: "folder",
      localOnly: true,
      ignore: [],
      docCount: 1,
      createdAt: 0,
    });
    await service.analyze({});
    expect(model.calls.map(nameOf)).toEqual(["a.md"]);
  });

  it("deterministicOnly runs without calls even over budget", async () => {
    const { service, model } = setup({ documents: [huge()] });
    expect((await service.analyze({ deterministicOnly: true })).phase).toBe("done");
    expect(model.calls).toEqual([]);
  });
});

describe("analyze: mapping", () => {
  it("stops mapping a document after an API-key failure, keeps its prepass extract and goes on with the next", async () => {
    const long = `${sop("Invoice Approval Process", "NetSuite")}\n${"Background notes. ".repeat(500)}`;
    const short = sop("Vendor Onboarding Process", "Excel");
    const model = new ScriptedModel({
      "a.md": new Error("OpenAI API key is missing. Please configure it in Settings."),
      "b.md": (prompt) =>
        JSON.stringify({
          entities: [{ kind: "team", name: "Procurement", quote: "Email the vendor onboarding process summary" }],
          processes: [],
        }) + (prompt ? "" : ""),
    });
    const { service, orgModel, corpus } = setup({ model, documents: [docWith("a", long), docWith("b", short)] });
    const seen: AnalysisProgress[] = [];
    const final = await service.analyze({}, (p) => {
      seen.push(p);
      p.failures.push({ document: "meddling", error: "listener" });
      p.findings.push("meddling");
    });

    expect(model.calls.map(nameOf)).toEqual(["a.md", "b.md"]);
    expect(final.failures).toEqual([
      { document: "a.md", error: "OpenAI API key is missing. Please configure it in Settings." },
    ]);
    expect(final.findings).not.toContain("meddling");
    expect(JSON.parse(corpus.get(extractKeyOf("a"))!)).toMatchObject({ level: "prepass" });
    expect(JSON.parse(corpus.get(extractKeyOf("b"))!)).toMatchObject({ level: "mapped", mappedBy: `google:${CLOUD}` });
    const [a, b] = ["a", "b"].map((id) => orgModel.getState().documents.find((d) => d.id === id)!);
    expect(a.mappedHash).toBeUndefined();
    expect(b).toMatchObject({ mappedHash: "hash_b", status: "analyzed" });
    expect(seen.find((p) => p.phase === "map")?.note).toBe(`Mapping with Gemini 3.5 Flash (google)`);
    expect(final.note).toMatch(/^2 processes, \d+ entities, 3 mission candidates \(3 new\)\.$/);
    expect(orgModel.getState().timeline.at(-1)).toMatchObject({
      type: "synthesize",
      outcome: "success",
      subjectId: orgModel.getState().orgId,
      note: expect.stringMatching(
        /^2 processes · \d+ entities · 0 contradictions · 3 candidates · ~\d+ tokens · 1 chunk failure\(s\)$/,
      ),
    });
    expect(orgModel.getState().stats.mapCalls).toBe(1);
  });

  it("passes over documents mapped at their hash unless the scope is all", async () => {
    const { service, model } = setup({ documents: [docWith("a", sop("Invoice Approval Process", "NetSuite"))] });
    await service.analyze({});
    await service.analyze({});
    expect(model.calls).toHaveLength(1);
    await service.analyze({ scope: "all", allowOverBudget: true });
    expect(model.calls).toHaveLength(2);
  });

  it("ends cancelled with a partial recalibration when cancelled between chunks", async () => {
    const model = new ScriptedModel();
    const cancel: CancelToken = { cancelled: false };
    model.onCall = () => (cancel.cancelled = true);
    const { service, orgModel } = setup({
      model,
      documents: [
        docWith("a", sop("Invoice Approval Process", "NetSuite")),
        docWith("b", sop("Vendor Onboarding Process", "Excel")),
      ],
    });
    const final = await service.analyze({}, undefined, cancel);
    expect(model.calls).toHaveLength(1);
    expect(final.phase).toBe("cancelled");
    expect(orgModel.getState().timeline.at(-1)).toMatchObject({ type: "recalibrate", outcome: "partial" });
    expect(orgModel.getState().documents.every((d) => d.mappedHash === undefined)).toBe(true);
  });

  it("books exactly the tokens its own answered calls cost, over interim reductions and a compile meanwhile", async () => {
    const model = new ScriptedModel({ "c.md": new Error("network timeout") });
    const pageUsage = new LlmUsage({
      storage: null,
      now: () => 0,
      timers: { setTimeout: () => 0, clearTimeout: () => undefined },
    });
    const { service, orgModel, advance } = setup({
      model,
      documents: ["a", "b", "c", "d"].map((id, i) => docWith(id, sop(`Process Number ${i + 1} Procedure`, "NetSuite"))),
    });
    model.onCall = () => {
      pageUsage.recordLlmUsage(40_000, 8_000); // a plan compiled by the page while Tailor maps
      advance(1500);
    };
    const reductions = vi.spyOn(orgModel, "setSynthesis");
    const before = orgModel.getState().stats.synthesisTokens;

    const final = await service.analyze({});
    const expected = model.bookedTokens();
    expect(expected).toBeGreaterThan(0);
    expect(reductions.mock.calls.length).toBeGreaterThan(3);
    expect(orgModel.getState().stats.synthesisTokens - before).toBe(expected);
    expect(final.tokens).toBe(expected);
    expect(orgModel.getState().timeline.at(-1)!.note).toContain(`~${expected} tokens`);
    expect(final.failures).toEqual([{ document: "c.md", error: "network timeout" }]);
  });

  it("refuses a second analysis while one runs", async () => {
    const model = new ScriptedModel();
    let release: () => void = () => undefined;
    const { service, deps } = setup({ model, documents: [docWith("a", sop("Invoice Approval Process", "NetSuite"))] });
    deps.yieldToPage = () => new Promise<void>((resolve) => (release = resolve));
    const first = service.analyze({});
    await Promise.resolve();
    expect(service.isRunning()).toBe(true);
    await expect(service.analyze({})).rejects.toThrow(ALREADY_RUNNING);
    deps.yieldToPage = async () => undefined;
    release();
    await first;
    expect(service.isRunning()).toBe(false);
  });
});

describe("synthesizeNow and the extract cache", () => {
  it("answers nothing for a second call 500 ms after the first with a 1000 ms interval", async () => {
    const { service, advance } = setup({ documents: [docWith("a", sop("Invoice Approval Process", "NetSuite"))] });
    const first = await service.synthesizeNow({ minIntervalMs: 1000 });
    expect(first).toMatchObject({ processes: 1, candidates: 2, newProcesses: ["Invoice Approval Process · 3 steps"] });
    advance(500);
    expect(await service.synthesizeNow({ minIntervalMs: 1000 })).toBeNull();
    advance(500);
    expect(await service.synthesizeNow({ minIntervalMs: 1000, skipCandidates: true })).toMatchObject({
      candidates: 0,
      newProcesses: [],
    });
    expect(await service.synthesizeNow()).not.toBeNull();
  });

  it("waits four times the last reduction when that is longer than the interval", async () => {
    const { service, advance, world } = setup({
      documents: [docWith("a", sop("Invoice Approval Process", "NetSuite"))],
    });
    await service.synthesizeNow();
    world.onRead = () => void advance(400); // the next reduction takes 400 ms
    await service.synthesizeNow();
    world.onRead = () => undefined;
    advance(1000);
    expect(await service.synthesizeNow({ minIntervalMs: 1000 })).toBeNull();
    advance(600);
    expect(await service.synthesizeNow({ minIntervalMs: 1000 })).not.toBeNull();
  });

  it("reduces off the page when it can, one reduction after another, each from the model the last one left", async () => {
    const { service, deps, orgModel } = setup({
      documents: [docWith("a", sop("Invoice Approval Process", "NetSuite"))],
    });
    const inputs: ReduceInput[] = [];
    const releases: (() => void)[] = [];
    deps.reduceInWorker = (input) => {
      inputs.push(input);
      return new Promise((resolve) => releases.push(() => resolve(reduceExtracts(input))));
    };
    const first = service.synthesizeNow({ skipCandidates: true });
    const second = service.synthesizeNow({ skipCandidates: true });
    await vi.waitFor(() => expect(releases).toHaveLength(1));
    expect(orgModel.getState().processes).toEqual([]);
    releases[0]();
    expect(await first).toMatchObject({ processes: 1, newProcesses: ["Invoice Approval Process · 3 steps"] });
    await vi.waitFor(() => expect(releases).toHaveLength(2));
    expect(inputs[1].previousProcesses.map((p) => p.name)).toEqual(["Invoice Approval Process"]);
    releases[1]();
    expect(await second).toMatchObject({ processes: 1, newProcesses: [] });
  });

  it("prepasses one document into the corpus and reuses stored extracts without reading the text again", async () => {
    const text = sop("Invoice Approval Process", "NetSuite");
    const first = setup({ documents: [docWith("a", text)] });
    const doc = first.orgModel.getState().documents[0];
    const extract = await first.service.prepassOne(doc, text);
    expect(JSON.parse(first.corpus.get(extractKeyOf("a"))!)).toEqual(extract);

    first.service.resetCache();
    first.reads.length = 0;
    await first.service.synthesizeNow();
    expect(first.reads).toEqual([extractKeyOf("a")]);
  });

  it("prepasses one document in the worker where the deps offer one, with the world's systems", async () => {
    const text = sop("Invoice Approval Process", "NetSuite");
    const { service, deps, orgModel, corpus } = setup({ documents: [docWith("a", text)] });
    const inputs: PrepassInput[] = [];
    deps.prepassInWorker = async (input) => {
      inputs.push(input);
      return prepassOf(input);
    };
    const doc = orgModel.getState().documents[0];
    const extract = await service.prepassOne(doc, text);
    expect(inputs).toEqual([
      expect.objectContaining({ documentId: "a", documentName: doc.name, text, hash: doc.hash }),
    ]);
    expect(extract).toEqual(prepassOf(inputs[0]));
    expect(JSON.parse(corpus.get(extractKeyOf("a"))!)).toEqual(JSON.parse(JSON.stringify(extract)));
  });

  it("prepasses a document with no extract in the worker, and a worker that fails leaves every document as it was", async () => {
    const text = sop("Invoice Approval Process", "NetSuite");
    const { service, deps, orgModel, corpus } = setup({ documents: [docWith("a", text)] });
    const before = structuredClone(orgModel.getState().documents);
    const inputs: PrepassInput[] = [];
    deps.prepassInWorker = async (input) => {
      inputs.push(input);
      throw new Error("the extraction worker gave no answer within 60 s");
    };
    const seen: AnalysisProgress[] = [];
    await expect(service.analyze({ deterministicOnly: true }, (p) => seen.push(p))).rejects.toThrow("no answer");
    expect(inputs).toEqual([expect.objectContaining({ documentId: "a", text })]);
    expect(seen.at(-1)).toMatchObject({ phase: "error", note: "the extraction worker gave no answer within 60 s" });
    expect(orgModel.getState().documents).toEqual(before);
    expect(corpus.has(extractKeyOf("a"))).toBe(false);

    deps.prepassInWorker = async (input) => prepassOf(input);
    expect(await service.synthesizeNow()).toMatchObject({ processes: 1 });
    expect(orgModel.getState().documents[0]).toMatchObject({ status: "analyzed", prepassAt: expect.any(Number) });
  });

  it.each([
    ["a broken file", "{not json"],
    ["an extract for another hash", JSON.stringify({ hash: "old", entities: [], processes: [] })],
    ["lists that are not lists", JSON.stringify({ hash: "hash_a", entities: {}, processes: "x" })],
  ])("prepasses the text again over %s, and writes it back", async (_, stored) => {
    const { service, corpus, orgModel } = setup({
      documents: [docWith("a", sop("Invoice Approval Process", "NetSuite"))],
    });
    corpus.set(extractKeyOf("a"), stored);
    expect(await service.synthesizeNow()).toMatchObject({ processes: 1 });
    expect(JSON.parse(corpus.get(extractKeyOf("a"))!)).toMatchObject({ hash: "hash_a", level: "prepass" });
    expect(orgModel.getState().documents[0]).toMatchObject({ prepassAt: expect.any(Number), status: "analyzed" });
  });

  it("reads a hand-edited extract of the right hash without letting its bad items through", async () => {
    const { service, corpus } = setup({ documents: [docWith("a", "text the extract stands for")] });
    corpus.set(
      extractKeyOf("a"),
      JSON.stringify({
        hash: "hash_a",
        level: "mapped",
        entities: [{ kind: "system", name: 5, quote: "q" }, { kind: "planet", name: "Mars", quote: "q" }, null],
        processes: [
          {
            name: "Kept Process",
            steps: [{ description: 1 }, { description: "Open it", systemName: 7 }, { description: "Close it" }],
            systems: [3],
          },
          { name: 9, steps: [] },
        ],
      }),
    );
    expect(await service.synthesizeNow()).toMatchObject({ processes: 1, entities: expect.any(Number) });
  });
});

describe("findings and source priority", () => {
  it.each([
    [{ steps: 1, sourcing: "primary" }, "Close · 1 step"],
    [{ steps: 3, cadence: "monthly", sourcing: "supporting" }, "Close · 3 steps · monthly · from run artifacts"],
    [{ steps: 2, cadence: "ad_hoc", sourcing: "conversation" }, "Close · 2 steps · from chat history"],
    [{ steps: 0, sourcing: "mixed" }, "Close · 0 steps"],
  ] as const)("%o reads %j", (shape, line) => {
    const process = orgProcess("Close", {
      steps: Array.from({ length: shape.steps }, (_, i) => ({
        order: i,
        description: "s",
        evidence: [],
        inferred: true,
      })),
      cadence: "cadence" in shape ? shape.cadence : undefined,
      sourcing: shape.sourcing,
    });
    expect(findingLine(process)).toBe(line);
  });

  it("orders active documents with text by source tier, then by size", () => {
    const chars = (n: number) => ({ method: "native_text", chars: n, truncated: false });
    const documents = [
      tailorDocument("run", { sourceKind: "run", extraction: chars(900) }),
      tailorDocument("chat", { sourceKind: "conversation", extraction: chars(900) }),
      tailorDocument("small", { extraction: chars(10) }),
      tailorDocument("big", { extraction: chars(500) }),
      tailorDocument("stale", { status: "stale", extraction: chars(5000) }),
      tailorDocument("empty", { extraction: chars(0) }),
      tailorDocument("failed", { status: "failed", extraction: chars(5000) }),
    ];
    expect(orderBySourcePriority(documents).map((d) => d.id)).toEqual(["big", "small", "chat", "run"]);
  });
});

describe("the analysis loader", () => {
  it("loads the service once and hands out the one instance", async () => {
    const { deps } = setup();
    const load = tailorAnalysisLoader(deps);
    const [a, b] = await Promise.all([load(), load()]);
    expect(a).toBe(b);
    expect(a).toBeInstanceOf(TailorAnalysisService);
    expect(await load()).toBe(a);
  });
});

describe("a resolved contradiction across syntheses", () => {
  const invoices = (cadence: string) =>
    `Invoice Approval Process\n\nWe run it ${cadence}.\n\n` +
    "1. Open NetSuite and export the invoice list\n2. Check each invoice line against its source\n" +
    "3. Email the invoice summary to its owner\n";

  it("stays resolved while its sides say the same, and opens again with a note when one changes", async () => {
    const { service, orgModel } = setup({
      documents: [docWith("a", invoices("every week")), docWith("b", invoices("every month"))],
      tailor: { cloudAllowed: false },
    });
    const seen = () => {
      const state = orgModel.getState();
      return {
        cadence: state.processes.find((p) => p.id === "proc_invoice_approval_process")?.cadence,
        contradictions: state.contradictions.map((c) => ({
          sides: [c.a.documentId, c.b.documentId].sort().join("-"),
          resolved: c.resolvedWith ? c[c.resolvedWith].value : null,
          note: orgModel.contradictionNote(c.id) ?? null,
        })),
      };
    };
    // What an import does for each document before its synthesis.
    const addDocument = async (id: string, text: string) => {
      const doc = tailorDocument(id, { extraction: { method: "native_text", chars: text.length, truncated: false } });
      orgModel.upsertDocument(doc);
      await service.prepassOne(doc, text);
    };
    await service.synthesizeNow();
    const [contradiction] = orgModel.getState().contradictions;
    const weekly = contradiction.a.value === "weekly" ? "a" : "b";
    const steps: [string, () => unknown, ReturnType<typeof seen>][] = [
      [
        "resolve for weekly",
        () => orgModel.resolveContradiction(contradiction.id, weekly),
        { cadence: "weekly", contradictions: [{ sides: "a-b", resolved: "weekly", note: null }] },
      ],
      [
        "import another process, synthesise",
        async () => {
          await addDocument("v", sop("Vendor Onboarding Process", "Excel"));
          await service.synthesizeNow();
        },
        { cadence: "weekly", contradictions: [{ sides: "a-b", resolved: "weekly", note: null }] },
      ],
      [
        "synthesise again",
        () => service.synthesizeNow(),
        { cadence: "weekly", contradictions: [{ sides: "a-b", resolved: "weekly", note: null }] },
      ],
      [
        "a new document quoting the process",
        async () => {
          await addDocument("c", invoices("each month"));
          await service.synthesizeNow();
        },
        {
          cadence: "weekly",
          contradictions: [
            { sides: "a-b", resolved: "weekly", note: null },
            { sides: "a-c", resolved: null, note: null },
          ],
        },
      ],
      [
        // The cadence's quote is the process's title line: the value changes, the quote does not.
        "the resolved pair's other side now says every day",
        async () => {
          await addDocument("b", invoices("every day"));
          await service.synthesizeNow();
        },
        {
          cadence: "weekly",
          contradictions: [
            { sides: "a-c", resolved: null, note: null },
            { sides: "a-b", resolved: null, note: "New evidence since you resolved this." },
            { sides: "b-c", resolved: null, note: null },
          ],
        },
      ],
    ];
    for (const [step, act, expected] of steps) {
      await act();
      expect(seen(), step).toEqual(expected);
    }
  });
});
