import { afterEach, describe, expect, it, vi } from "vitest";
import { loadStore } from "../../shell/native";
import { clearableTimers } from "../../testing/clearableTimers";
import { FakeNative, MemoryStorage } from "../../testing/fakeNative";
import { contentHash, contradictionId, slugId } from "./contentHash";
import { ExternalToolRegistry } from "./externalToolRegistry";
import { applyResolvedValue, carryResolutions } from "./contradictionResolutions";
import type { Evidence, OrgContradiction, OrgEntity, OrgModelState, OrgProcess, TailorDocument } from "./orgModelTypes";
import {
  ORG_MODEL_KEY,
  OrgModelService,
  TAILOR_STORE_FILE,
  buildOrgMatrix,
  createDefaultOrgState,
  type SynthesisResult,
  normalizeLoadedOrgState,
} from "./orgModelService";
import { MAX_CONTRADICTIONS, MAX_ENTITIES, MAX_PROCESSES, applyCaps } from "./orgState";
import { plannerOrgMatrix } from "./plannerMatrix";
import { tailorSettingsOf } from "./tailorSettings";

const T0 = Date.UTC(2026, 0, 5, 10, 0);
const timers = clearableTimers();

function makeService(options: { shell?: FakeNative; storage?: MemoryStorage; now?: () => number } = {}) {
  let clock = T0;
  const service = new OrgModelService({
    storage: () => options.storage,
    openStore: async () =>
      options.shell
        ? loadStore(TAILOR_STORE_FILE, { autoSave: true }, (cmd, args) => options.shell!.invoke(cmd, args) as never)
        : null,
    now: options.now ?? (() => clock),
    timers,
    random: (n) => "r".repeat(n),
  });
  return { service, advance: (ms: number) => (clock += ms) };
}

const quote = (documentId: string, text = "quoted"): Evidence => ({ documentId, quote: text });

function doc(id: string, patch: Partial<TailorDocument> = {}): TailorDocument {
  return {
    id,
    collectionId: "col_a",
    name: `${id}.md`,
    origin: `/docs/${id}.md`,
    sourceKind: "file",
    ext: "md",
    sizeBytes: 10,
    hash: contentHash(id),
    importedAt: 0,
    modifiedAt: 0,
    extraction: { method: "native_text", chars: 10, truncated: false },
    status: "extracted",
    ...patch,
  };
}

function entity(kind: OrgEntity["kind"], name: string, patch: Partial<OrgEntity> = {}): OrgEntity {
  return {
    id: slugId(`ent_${kind}`, name),
    kind,
    name,
    aliases: [],
    summary: "",
    confidence: "medium",
    evidence: [quote("d1")],
    mentions: 1,
    firstSeenAt: 0,
    lastSeenAt: 0,
    sourcing: "primary",
    ...patch,
  };
}

function process(name: string, patch: Partial<OrgProcess> = {}): OrgProcess {
  return {
    id: slugId("proc", name),
    name,
    aliases: [],
    purpose: "",
    trigger: "manual",
    steps: [1, 2, 3].map((order) => ({
      order,
      description: `step ${order}`,
      evidence: [quote("d1")],
      inferred: false,
    })),
    inputs: [],
    outputs: [],
    systems: [],
    owners: [],
    successCriteria: [],
    risks: [],
    automatability: 0.5,
    automatabilityReason: "",
    confidence: "medium",
    evidence: [quote("d1")],
    documentIds: ["d1"],
    sourcing: "primary",
    updatedAt: 0,
    ...patch,
  };
}

function stateWith(patch: Partial<OrgModelState>): OrgModelState {
  return { ...createDefaultOrgState(T0, (n) => "x".repeat(n)), ...patch };
}

afterEach(() => {
  timers.clearAll();
  vi.useRealTimers();
});

describe("content hashes and slugs", () => {
  it("hashes bytes, texts (two bytes per code unit) and sets of texts", () => {
    expect(contentHash(new Uint8Array())).toBe("811c9dc59747b28c");
    expect(contentHash(new Uint8Array([0x61])).slice(0, 8)).toBe("e40c292c");
    expect(contentHash("a")).toBe(contentHash(new Uint8Array([0x61, 0x00])));
    expect(contentHash("é")).toBe(contentHash(new Uint8Array([0xe9, 0x00])));
    expect(contentHash(["b", "a"])).toBe(contentHash("a|b"));
    expect(contentHash("a|b")).toMatch(/^[0-9a-f]{16}$/);
  });

  it.each([
    ["proc", "  Month-End Close ", "proc_month_end_close"],
    ["ent_system", "NetSuite (ERP)", "ent_system_netsuite_erp"],
    ["proc", "x".repeat(60), `proc_${"x".repeat(48)}`],
    ["proc", "¿¡", `proc_${contentHash("¿¡").slice(0, 8)}`],
  ])("slugId(%s, %j)", (prefix, name, expected) => {
    expect(slugId(prefix, name)).toBe(expected);
  });

  it("names a contradiction by both documents, in either order", () => {
    const id = contradictionId("proc_close", "steps", "doc_a", "doc_b");
    expect(id).toBe(`ctr_proc_close_steps_${contentHash(["doc_a", "doc_b"]).slice(0, 6)}`);
    expect(contradictionId("proc_close", "steps", "doc_b", "doc_a")).toBe(id);
  });
});

describe("settings and outside tools", () => {
  it("fills absent Tailor settings and keeps the floors", () => {
    expect(tailorSettingsOf({})).toEqual({
      synthesisBudgetTokens: 400_000,
      watchIntervalMinutes: 30,
      cloudAllowed: true,
      injectOrgMatrix: false,
      matrixBudgetChars: 1200,
      learnFromUse: true,
      describeTourScreens: false,
      conversationValueThreshold: 0.4,
      conversationImportCap: 300,
    });
    expect(
      tailorSettingsOf({
        tailor: { synthesisBudgetTokens: 50, watchIntervalMinutes: 1, matrixBudgetChars: 10, learnFromUse: false },
      }),
    ).toMatchObject({
      synthesisBudgetTokens: 10_000,
      watchIntervalMinutes: 5,
      matrixBudgetChars: 300,
      learnFromUse: false,
    });
  });

  it("lists the four built-in tools in order, and registers more", () => {
    const registry = new ExternalToolRegistry();
    expect(registry.getAllTools().map((tool) => tool.id)).toEqual([
      "midjourney_web",
      "claude_ai",
      "openai_chatgpt",
      "canva",
    ]);
    expect(registry.getAllTools().every((tool) => tool.authRequired)).toBe(true);
    expect(registry.getTool("canva")).toMatchObject({ reliability: 0.88, inputMethod: { type: "combined" } });
    expect(registry.getTool("nope")).toBeNull();
    registry.registerTool({ ...registry.getTool("canva")!, id: "other", name: "Other" });
    expect(registry.getAllTools().at(-1)?.name).toBe("Other");
  });
});

describe("caps", () => {
  it("a 2001st document removes an inactive one first, the oldest of them", async () => {
    const { service } = makeService();
    await service.ensureLoaded();
    service.update((state) => {
      state.documents = Array.from({ length: 2000 }, (_, i) => doc(`d${i}`, { importedAt: i }));
      state.documents[1500].status = "failed";
      state.documents[1700].status = "stale";
    });
    service.upsertDocument(doc("new", { importedAt: 5000 }));
    const ids = service.getState().documents.map((d) => d.id);
    expect(ids).toHaveLength(2000);
    expect(ids).not.toContain("d1500");
    expect(ids).toContain("d1700");
    expect(ids).toContain("d0");
  });

  it("keeps the most mentioned entities (ties by the latest sighting), the last 80 events", async () => {
    const { service } = makeService();
    service.update((state) => {
      state.entities = Array.from({ length: 800 }, (_, i) => entity("term", `t${i}`, { mentions: i === 0 ? 1 : 2 }));
      state.entities.push(entity("term", "late", { mentions: 1, lastSeenAt: 9 }));
    });
    for (let i = 0; i < 85; i++)
      service.appendTimeline({ type: "import", subjectId: "c", outcome: "success", note: `n${i}` });
    const names = service.getState().entities.map((e) => e.name);
    expect(names).toHaveLength(800);
    expect(names).not.toContain("t0");
    expect(names).toContain("late");
    const timeline = service.getState().timeline;
    expect(timeline).toHaveLength(80);
    expect(timeline[0].note).toBe("n5");
  });
});

describe("a synthesis over the caps", () => {
  const SEED = 70;
  const CADENCES = ["daily", "weekly", "monthly"] as const;

  /** What the record held when the whole result was copied and the caps applied afterwards. */
  function heldWhenCopiedWhole(previous: readonly OrgContradiction[], result: SynthesisResult) {
    const state = stateWith({
      entities: structuredClone(result.entities),
      processes: structuredClone(result.processes),
    });
    const carried = carryResolutions(previous, structuredClone(result.contradictions));
    state.contradictions = carried.contradictions;
    for (const contradiction of carried.contradictions) applyResolvedValue(state.processes, contradiction);
    applyCaps(state);
    return { entities: state.entities, processes: state.processes, contradictions: state.contradictions };
  }

  function resultOf(next: (below: number) => number): SynthesisResult {
    const processes = Array.from({ length: MAX_PROCESSES - 20 + next(400) }, (_, i) =>
      process(`p${i}`, { updatedAt: next(40), cadence: CADENCES[next(3)], trigger: `t${next(3)}` }),
    );
    const entities = Array.from({ length: MAX_ENTITIES - 50 + next(900) }, (_, i) =>
      entity("term", `e${i}`, { mentions: next(6), lastSeenAt: next(6) }),
    );
    const contradictions = Array.from({ length: MAX_CONTRADICTIONS - 20 + next(120) }, (_, i): OrgContradiction => {
      const target = processes[next(processes.length)];
      const field = (["cadence", "trigger", "steps"] as const)[next(3)];
      return {
        id: contradictionId(target.id, field, `d${i}a`, `d${i}b`),
        processId: target.id,
        field,
        a: { documentId: `d${i}a`, value: `${CADENCES[next(3)]}`, evidence: [quote(`d${i}a`)] },
        b: { documentId: `d${i}b`, value: `${CADENCES[next(3)]}`, evidence: [quote(`d${i}b`)] },
      };
    });
    return { entities, processes, contradictions, corpusHash: "h" };
  }

  it("holds what copying it whole and capping held, resolutions of dropped contradictions included (seeded)", () => {
    let state = SEED;
    const next = (below: number) => (state = (state * 1103515245 + 12345) % 2147483648) % below;
    for (let round = 0; round < 12; round++) {
      const context = `seed ${SEED}, round ${round}`;
      const { service } = makeService();
      const first = resultOf(next);
      service.setSynthesis(first);
      for (const contradiction of service.getState().contradictions)
        if (next(2) === 0) service.resolveContradiction(contradiction.id, next(2) === 0 ? "a" : "b");
      // The rebuild lists the same contradictions in another order: some resolved ones fall off the cap.
      const rebuilt = { ...first, contradictions: [...first.contradictions].sort(() => next(3) - 1) };
      const expected = heldWhenCopiedWhole(service.getState().contradictions, rebuilt);
      const untouched = structuredClone(rebuilt);
      service.setSynthesis(rebuilt);
      const held = service.getState();
      expect(
        { entities: held.entities, processes: held.processes, contradictions: held.contradictions },
        context,
      ).toEqual(expected);
      // The record holds copies: changing it leaves the caller's result as it was.
      held.processes[0].name = "changed";
      held.entities[0].name = "changed";
      if (held.contradictions[0]) held.contradictions[0].a.value = "changed";
      expect(rebuilt, context).toEqual(untouched);
    }
  });
});

describe("collections and findings", () => {
  it("removing a collection drops its documents and every finding only they cite", async () => {
    const { service } = makeService();
    service.update((state) => {
      state.collections = [
        { id: "col_a", label: "A", kind: "folder", ignore: [], docCount: 1, createdAt: 0 },
        { id: "col_b", label: "B", kind: "folder", ignore: [], docCount: 1, createdAt: 0 },
      ];
      state.documents = [doc("d1"), doc("d2", { collectionId: "col_b" })];
      state.entities = [entity("system", "Only A"), entity("system", "Both", { evidence: [quote("d1"), quote("d2")] })];
      state.processes = [
        process("Gone"),
        process("Kept", {
          evidence: [quote("d1"), quote("d2")],
          steps: [
            { order: 1, description: "a", evidence: [quote("d1")], inferred: false },
            { order: 2, description: "b", evidence: [quote("d2")], inferred: false },
          ],
        }),
      ];
    });
    const removed = service.removeCollection("col_a");
    expect(removed.map((d) => d.id)).toEqual(["d1"]);
    const state = service.getState();
    expect(state.collections.map((c) => c.id)).toEqual(["col_b"]);
    expect(state.entities.map((e) => e.name)).toEqual(["Both"]);
    expect(state.processes.map((p) => p.name)).toEqual(["Kept"]);
    expect(state.processes[0].steps.map((s) => s.inferred)).toEqual([true, false]);
    expect(state.processes[0].documentIds).toEqual([]);
  });

  it("counts a collection's documents that are not stale", () => {
    const { service } = makeService();
    service.upsertCollection({ id: "col_a", label: "A", kind: "folder", ignore: [], docCount: 0, createdAt: 0 });
    service.upsertDocument(doc("d1"));
    service.upsertDocument(doc("d2", { status: "stale" }));
    service.upsertDocument(doc("d1", { status: "analyzed" }));
    expect(service.getState().collections[0].docCount).toBe(1);
    expect(service.findDocumentByOrigin("col_a", "/docs/d2.md")?.id).toBe("d2");
    service.upsertCollection({ id: "col_a", label: "Renamed" });
    expect(service.getState().collections[0]).toMatchObject({ label: "Renamed", kind: "folder" });
  });

  it("lookups and counts stay those of the list itself through every kind of change", () => {
    const { service } = makeService();
    for (const id of ["col_a", "col_b"])
      service.upsertCollection({ id, label: id, kind: "folder", ignore: [], docCount: 0, createdAt: 0 });
    // Each step, and the collection whose count an upsert in it set.
    const steps: [string, () => void, string?][] = [
      ["three new", () => ["d1", "d2", "d3"].forEach((id) => service.upsertDocument(doc(id))), "col_a"],
      ["one turns stale", () => service.upsertDocument(doc("d2", { status: "stale" })), "col_a"],
      [
        "a change outside upsert",
        () => service.update((s) => void s.documents.push(doc("d4", { collectionId: "col_b" }))),
      ],
      ["one moves collection", () => service.upsertDocument(doc("d1", { collectionId: "col_b" })), "col_b"],
      ["one changes origin", () => service.upsertDocument(doc("d3", { origin: "/docs/moved.md" })), "col_a"],
      ["the old origin again", () => service.upsertDocument(doc("d5", { origin: "/docs/d3.md" })), "col_a"],
      ["a list rebuilt in an update", () => service.update((s) => void (s.documents = s.documents.slice().reverse()))],
      [
        "a loaded record with duplicates",
        () =>
          service.replace({
            ...service.getState(),
            documents: [
              doc("x", { status: "stale" }),
              doc("x", { name: "second" }),
              doc("y", { origin: "/docs/x.md" }),
            ],
          }),
      ],
      ["the duplicate id replaced", () => service.upsertDocument(doc("x", { name: "third" })), "col_a"],
      ["a collection removed", () => void service.removeCollection("col_b")],
    ];
    for (const [name, step, counted] of steps) {
      step();
      const { documents, collections } = service.getState();
      for (const d of documents)
        expect(service.findDocumentByOrigin(d.collectionId, d.origin), name).toBe(
          documents.find((o) => o.collectionId === d.collectionId && o.origin === d.origin),
        );
      expect(service.findDocumentByOrigin("col_a", "/docs/none.md"), name).toBeUndefined();
      if (counted)
        expect(collections.find((c) => c.id === counted)?.docCount, name).toBe(
          documents.filter((d) => d.collectionId === counted && d.status !== "stale").length,
        );
    }
    expect(service.getState().documents.map((d) => [d.id, d.name])).toEqual([
      ["x", "third"],
      ["x", "second"],
      ["y", "y.md"],
    ]);
  });

  it("a synthesis bumps the version and adds its costs; a cadence contradiction resolves into the process", () => {
    const { service } = makeService();
    const id = contradictionId("proc_close", "cadence", "d1", "d2");
    service.setSynthesis({
      entities: [],
      processes: [process("Close", { cadence: "monthly" })],
      contradictions: [
        {
          id,
          processId: "proc_close",
          field: "cadence",
          a: { documentId: "d1", value: "monthly", evidence: [] },
          b: { documentId: "d2", value: "weekly", evidence: [] },
        },
      ],
      corpusHash: "h",
      stats: { synthesisTokens: 100.4, mapCalls: 3 },
    });
    service.addGenerationCost(-5);
    service.addGenerationCost(20.6, 2);
    service.resolveContradiction(id, "b");
    const state = service.getState();
    expect(state.orgVersion).toBe(1);
    expect(state.stats).toEqual({ synthesisTokens: 121, mapCalls: 3, generationCalls: 3, lastAnalyzedAt: T0 });
    expect(state.processes[0].cadence).toBe("weekly");
    expect(state.contradictions[0]).toMatchObject({ resolvedWith: "b", resolvedAt: T0 });
  });

  it("edit pressure: 3 step edits over 2 generations is capped at 1; none without generations", () => {
    const { service } = makeService();
    expect(service.editPressure("proc_x")).toBe(0);
    service.recordWalkthroughEdits("proc_x", [1]);
    expect(service.editPressure("proc_x")).toBe(0);
    service.recordCandidateGenerated("proc_x");
    service.recordCandidateGenerated("proc_x");
    service.recordWalkthroughEdits("proc_x", [1, 3]);
    service.recordWalkthroughEdits("proc_x", []);
    expect(service.editPressure("proc_x")).toBe(1);
    service.recordCandidateOutcome("proc_x", "accepted");
    service.recordCandidateOutcome("proc_x", "dismissed");
    expect(service.getState().learning.processes[0]).toMatchObject({
      generated: 2,
      accepted: 1,
      dismissed: 1,
      editedStepCounts: { "1": 2, "3": 1 },
    });
  });
});

describe("the organisation matrix", () => {
  const INSTRUCTION_START = "INSTRUCTION: Org matrix describes how this organization works";

  it("is empty without findings", () => {
    expect(buildOrgMatrix(stateWith({}), 1200)).toBe("");
  });

  it("two processes and no systems: the header, the processes, SYSTEMS: and the instruction", () => {
    const state = stateWith({
      processes: [
        process("Weekly Report", { automatability: 0.9, cadence: "weekly", systems: ["ent_system_excel", "Raw"] }),
        process("Month-End Close", { automatability: 0.45 }),
      ],
      entities: [entity("role", "AP Clerk"), entity("term", "PO", { aliases: ["Purchase Order", "P.O.", "x"] })],
    });
    const lines = buildOrgMatrix(state, 1200).split("\n");
    expect(lines[0]).toBe("[ORG_MODEL_MATRIX]");
    expect(lines[1]).toBe(
      "PROCESSES: Weekly Report (3 steps · weekly · auto 90% · ent_system_excel/Raw) · Month-End Close (3 steps · auto 45%)",
    );
    expect(lines[2]).toBe("SYSTEMS:");
    expect(lines[3]).toBe("ROLES: AP Clerk");
    expect(lines[4]).toBe("VOCABULARY: PO (Purchase Order, P.O.)");
    expect(lines[5]).toMatch(new RegExp(`^${INSTRUCTION_START}`));
    expect(lines).toHaveLength(6);
  });

  it("names systems by entity and their program or site; a long text ends in … at the budget", () => {
    const excel = entity("system", "Excel", {
      mentions: 5,
      dwmLinks: { programIds: ["prog_excel_exe"], siteOrigins: [], locationIds: [] },
    });
    const portal = entity("system", "Portal", {
      dwmLinks: { programIds: [], siteOrigins: ["https://portal.test"], locationIds: [] },
    });
    const state = stateWith({
      entities: [portal, excel],
      processes: Array.from({ length: 8 }, (_, i) =>
        process(`Process number ${i} with a rather long name that goes on`, { systems: [excel.id], updatedAt: i }),
      ),
    });
    const full = buildOrgMatrix(state, 5000);
    expect(full).toContain("SYSTEMS: Excel → program excel exe · Portal → https://portal.test");
    expect(full).toContain("Process number 7 with a rather long name that g… (3 steps · auto 50% · Excel)");
    expect(full).not.toContain("Process number 1 ");
    const cut = buildOrgMatrix(state, 300);
    expect(cut).toHaveLength(300);
    expect(cut.endsWith("…")).toBe(true);
  });

  it("leaves local-only findings out for a cloud model, and gives nothing when the cloud is not allowed", () => {
    const state = stateWith({
      collections: [
        { id: "col_a", label: "Public", kind: "folder", ignore: [], docCount: 1, createdAt: 0 },
        { id: "col_l", label: "Private", kind: "folder", ignore: [], docCount: 1, createdAt: 0, localOnly: true },
      ],
      documents: [doc("d1"), doc("dl", { collectionId: "col_l" })],
      entities: [
        entity("system", "Secret ERP", { evidence: [quote("dl")] }),
        entity("system", "Shared CRM", { evidence: [quote("dl"), quote("d1")] }),
        entity("role", "Uncited Role", { evidence: [] }),
      ],
      processes: [
        process("Private Payroll", {
          evidence: [quote("dl")],
          documentIds: ["dl"],
          steps: [{ order: 1, description: "x", evidence: [quote("dl")], inferred: false }],
          systems: [slugId("ent_system", "Secret ERP")],
        }),
        process("Public Intake", { systems: [slugId("ent_system", "Secret ERP")] }),
      ],
    });
    const local = buildOrgMatrix(state, 5000, { modelIsLocal: true, cloudAllowed: false });
    expect(local).toContain("Private Payroll");
    expect(local).toContain("Secret ERP");
    const cloud = buildOrgMatrix(state, 5000, { modelIsLocal: false, cloudAllowed: true });
    expect(cloud).not.toContain("Private Payroll");
    expect(cloud).not.toContain("Secret ERP");
    expect(cloud).toContain("Public Intake (3 steps · auto 50%)");
    expect(cloud).toContain("SYSTEMS: Shared CRM");
    expect(cloud).toContain("ROLES: Uncited Role");
    expect(buildOrgMatrix(state, 5000, { modelIsLocal: false, cloudAllowed: false })).toBe("");

    // As the planner asks: by the planning model's id and the Tailor settings.
    const noCloud = { tailor: { cloudAllowed: false, matrixBudgetChars: 5000 } };
    expect(plannerOrgMatrix(state, noCloud, "gpt-5")).toBe("");
    expect(plannerOrgMatrix(state, noCloud, "corvanthe/text.local")).toContain("Private Payroll");
    expect(plannerOrgMatrix(state, noCloud, "webllm/Llama-3")).toContain("Private Payroll");
    expect(plannerOrgMatrix(state, { tailor: { matrixBudgetChars: 5000 } }, "corvanthe/deep")).not.toContain("Private");
    expect(plannerOrgMatrix(state, { tailor: { matrixBudgetChars: 10 } }, "webllm/x")).toHaveLength(300);
  });
});

describe("loading and saving", () => {
  const stored = (updatedAt: number, label: string) => ({
    ...createDefaultOrgState(updatedAt, (n) => "s".repeat(n)),
    collections: [{ id: "col_x", label, kind: "folder", ignore: [], docCount: 0, createdAt: 0 }],
  });

  it.each([
    ["the newer store file over local storage", T0, T0 + 5 * 60_000, "file"],
    ["the newer local copy over the store file", T0 + 5 * 60_000, T0, "local"],
  ])("%s wins", async (_name, localAt, fileAt, winner) => {
    const storage = new MemoryStorage();
    storage.setItem(ORG_MODEL_KEY, JSON.stringify(stored(localAt, "local")));
    const shell = new FakeNative();
    shell.seedFile(TAILOR_STORE_FILE, { [ORG_MODEL_KEY]: stored(fileAt, "file") });
    const { service } = makeService({ shell, storage });
    const listener = vi.fn();
    service.subscribe(listener);
    const [a, b] = await Promise.all([service.ensureLoaded(), service.ensureLoaded()]);
    expect(a).toBe(b);
    expect(a.collections[0].label).toBe(winner);
    expect(listener).toHaveBeenCalledTimes(1);
    expect(shell.callsOf("plugin:store|load")).toHaveLength(1);
  });

  it.each([
    ["schema version 2", { ...stored(T0, "x"), schemaVersion: 2 }],
    ["no orgId", { ...stored(T0, "x"), orgId: 5 }],
    ["a list that is not one", { ...stored(T0, "x"), documents: {} }],
    ["not an object", "text"],
  ])("%s loads as an empty record", (_name, value) => {
    const loaded = normalizeLoadedOrgState(value, T0);
    expect(loaded.collections).toEqual([]);
    expect(loaded.orgId).toMatch(new RegExp(`^org_${T0}_[0-9a-z]{7}$`));
  });

  it("an unreadable local copy counts as absent, and a stored record is cleaned", async () => {
    const storage = new MemoryStorage();
    storage.setItem(ORG_MODEL_KEY, "{not json");
    const shell = new FakeNative();
    const messy = {
      ...stored(T0, "file"),
      timeline: Array.from({ length: 90 }, (_, i) => ({
        ts: i,
        type: "import",
        subjectId: "s",
        outcome: "x",
        note: "",
      })),
      learning: { processes: [{ processId: "p", generated: "3", accepted: "x" }, { processId: 4 }] },
      stats: undefined,
      orgVersion: "7",
      entities: [{ name: "Broken", evidence: "not a list" }, 5],
      processes: [{ name: "Broken", steps: [{ order: 1 }, "x"] }],
    };
    shell.seedFile(TAILOR_STORE_FILE, { [ORG_MODEL_KEY]: messy });
    const { service } = makeService({ shell, storage });
    const state = await service.ensureLoaded();
    expect(state.collections[0].label).toBe("file");
    expect(state.timeline).toHaveLength(80);
    expect(state.timeline[0].ts).toBe(10);
    expect(state.learning.processes).toEqual([
      { processId: "p", generated: 3, accepted: 0, dismissed: 0, editedStepCounts: {}, updatedAt: 0 },
    ]);
    expect(state.stats).toEqual({ synthesisTokens: 0, mapCalls: 0, generationCalls: 0 });
    expect(state.orgVersion).toBe(0);
    expect(state.entities).toEqual([{ name: "Broken", evidence: [], aliases: [] }]);
    expect(state.processes[0].steps).toEqual([{ order: 1, evidence: [] }]);
    expect(() => service.removeCollection("col_x")).not.toThrow();
  });

  it("a process too deep to copy is left out, the rest of the record loads", () => {
    let deep: unknown = "quote";
    for (let i = 0; i < 10_000; i++) deep = i % 2 ? [deep] : { a: deep };
    const value = {
      ...stored(T0, "kept"),
      processes: [
        { id: "p_deep", name: "Deep", steps: [{ order: 1, evidence: [deep] }] },
        { id: "p_ok", name: "Fine", steps: [] },
      ],
      learning: { processes: [{ processId: "p_ok", editedStepCounts: { s1: 2, s2: "x", s3: deep } }] },
    };
    const loaded = normalizeLoadedOrgState(value, T0);
    expect(loaded.collections[0].label).toBe("kept");
    expect(loaded.processes.map((p) => p.id)).toEqual(["p_ok"]);
    expect(loaded.learning.processes[0].editedStepCounts).toEqual({ s1: 2 });
  });

  it("50 updates in a row give one save, 300 ms after the last", async () => {
    vi.useFakeTimers();
    const storage = new MemoryStorage();
    const shell = new FakeNative();
    const { service } = makeService({ shell, storage });
    await service.ensureLoaded();
    for (let i = 0; i < 50; i++) service.appendTimeline({ type: "import", subjectId: "c", outcome: "x", note: `${i}` });
    await vi.advanceTimersByTimeAsync(299);
    expect(shell.callsOf("plugin:store|save")).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(shell.callsOf("plugin:store|save")).toHaveLength(1);
    const onDisk = shell.disk(TAILOR_STORE_FILE)?.[ORG_MODEL_KEY] as OrgModelState;
    expect(onDisk.timeline).toHaveLength(50);
    expect(JSON.parse(storage.getItem(ORG_MODEL_KEY)!).timeline).toHaveLength(50);
  });

  it("a failed save leaves the record in memory; replace saves at once", async () => {
    const shell = new FakeNative();
    const { service } = makeService({ shell });
    await service.ensureLoaded();
    shell.fail("plugin:store|set", "disk full");
    service.replace(stored(T0, "restored"));
    await service.flushSave();
    expect(service.getState().collections[0].label).toBe("restored");
    shell.heal("plugin:store|set");
    service.replace(stored(T0, "again"));
    await service.flushSave();
    expect((shell.disk(TAILOR_STORE_FILE)?.[ORG_MODEL_KEY] as OrgModelState).collections[0].label).toBe("again");
  });

  it("clear empties the record and both copies, and tells the listeners", async () => {
    const storage = new MemoryStorage();
    const shell = new FakeNative();
    const { service } = makeService({ shell, storage });
    await service.ensureLoaded();
    service.upsertDocument(doc("d1"));
    await service.flushSave();
    const listener = vi.fn();
    service.subscribe(listener);
    await service.clear();
    expect(service.getState().documents).toEqual([]);
    expect(storage.getItem(ORG_MODEL_KEY)).toBeNull();
    expect(shell.disk(TAILOR_STORE_FILE)).toEqual({});
    expect(listener).toHaveBeenCalledTimes(1);
  });

  it("a throwing listener does not stop the others; export is the versioned envelope", () => {
    const { service } = makeService();
    const second = vi.fn();
    service.subscribe(() => {
      throw new Error("boom");
    });
    const off = service.subscribe(second);
    service.upsertCollection({ id: "col_a", label: "A", kind: "paste", ignore: [], docCount: 0, createdAt: 0 });
    off();
    service.upsertCollection({ id: "col_a", label: "B" });
    expect(second).toHaveBeenCalledTimes(1);
    const exported = JSON.parse(service.exportJson());
    expect(exported).toMatchObject({ schema: "corvanthe-halyx-tailor-org-model-v1", exportedAt: T0 });
    expect(exported.state.collections[0].label).toBe("B");
    expect(service.exportJson()).toContain('\n  "schema"');
  });
});
