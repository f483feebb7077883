import { describe, expect, it } from "vitest";
import type { PhaseOutput } from "../plan/planTypes";
import { CONTEXT_INDEX_SCHEMA, type ContextIndex } from "./workspaceContextRecords";
import { MemoryWorkspaceFileStore, type WorkspaceFileStore } from "./workspaceFiles";
import { WorkspaceFileService } from "./workspaceFileService";

const T0 = Date.parse("2026-03-01T10:00:00.000Z");
const WS = "env_1";
const RUN = "Run 42";
const CONTEXT = { planId: "plan_1", phaseId: "p1", stepId: "s1", source: "step_capture" };

function setup(wrap: (store: MemoryWorkspaceFileStore) => WorkspaceFileStore = (store) => store) {
  const clock = { t: T0, now: () => clock.t };
  const memory = new MemoryWorkspaceFileStore(clock);
  const service = new WorkspaceFileService({ store: wrap(memory), clock });
  const read = async (path: string) => (await memory.read(WS, path)).text;
  const index = async () => JSON.parse(await read("files/context/index.json")) as ContextIndex;
  return { clock, memory, service, read, index };
}

function output(extra: Partial<PhaseOutput>): PhaseOutput {
  return { phaseId: "p1", extractedData: {}, confidence: 0.9, captureKind: "deterministic", ...extra };
}

describe("workspace files", () => {
  it.each([
    ["report", "<html><body>Q3</body></html>", "files/report.html"],
    ["notes/", "# Notes", "files/notes.md"],
    ["", "plain", "files/file.txt"],
    ["data.v2", '{"a":1}', "files/data.v2"],
    ["archive.tar.gz", "x", "files/archive.tar.gz"],
    ["files/downloads/notes.txt", "kept", "files/downloads/notes.txt"],
  ])("writing %j with %j writes %s", async (path, text, relativePath) => {
    const { service, read } = setup();
    expect(await service.writeFile(WS, path, text)).toMatchObject({ relativePath });
    expect(await read(relativePath)).toBe(text);
    expect(await service.readFile(WS, relativePath)).toMatchObject({ relativePath, text });
  });

  it.each([
    ["downloads/x", "the workspace downloads folder is read-only for missions"],
    ["../x", "refusing workspace path with traversal: ../x.txt"],
    ["D:\\x.txt", "workspace paths are relative to the workspace files folder, not host paths: D:\\x.txt"],
  ])("writing %j fails with %j", async (path, message) => {
    await expect(setup().service.writeFile(WS, path, "x")).rejects.toThrow(message);
  });

  it("lists the workspace or a path under it and formats the rows", async () => {
    const { service, memory } = setup();
    await service.writeFile(WS, "a/b.txt", "abc");
    memory.put(WS, "downloads/r.pdf", "12345");
    const all = await service.listFiles(WS, "  ");
    expect(service.formatFileList(all)).toBe("downloads/r.pdf (5 bytes)\nfiles/a/b.txt (3 bytes)");
    expect((await service.listFiles(WS, "a")).map((row) => row.relativePath)).toEqual(["files/a/b.txt"]);
    await expect(service.listFiles(WS, "../x")).rejects.toThrow("refusing workspace path with traversal: ../x");
  });
});

describe("captures", () => {
  it("saves each capture of a key under its own name, and the index keeps the newer", async () => {
    const { clock, service, read, index } = setup();
    await service.beginRun(WS, { missionId: RUN, planId: "plan_1", goal: "Prices" });
    const first = await service.recordCapture(WS, RUN, " Product Name ", output({ rawContent: "Widget" }), CONTEXT);
    clock.t += 1000;
    const second = await service.recordCapture(WS, RUN, "Product Name", output({ rawContent: "Gadget" }), CONTEXT);
    expect(first?.path).toBe("files/context/run_42/product_name.txt");
    expect(second).toEqual({
      key: "Product Name",
      path: "files/context/run_42/product_name_2.txt",
      kind: "text",
      chars: 6,
      missionId: RUN,
      planId: "plan_1",
      phaseId: "p1",
      stepId: "s1",
      source: "step_capture",
      capturedAt: "2026-03-01T10:00:01.000Z",
      preview: "Gadget",
      captureKind: "deterministic",
      confidence: 0.9,
    });
    expect(await read("files/context/run_42/product_name.txt")).toBe("Widget");
    const stored = await index();
    expect(stored.schema).toBe(CONTEXT_INDEX_SCHEMA);
    expect(Object.keys(stored.entries)).toEqual(["Product Name"]);
    expect(stored.entries["Product Name"].path).toBe("files/context/run_42/product_name_2.txt");
    expect(service.getValue(WS, "Product Name")).toBe("Gadget");
    const manifest = JSON.parse(await read("files/context/run_42/manifest.json"));
    expect(manifest.entries.map((entry: { path: string }) => entry.path)).toEqual([
      "files/context/run_42/product_name.txt",
      "files/context/run_42/product_name_2.txt",
    ]);
  });

  it.each([
    ["inferred", output({ rawContent: "a guess", captureKind: "inferred" })],
    ["unavailable", output({ rawContent: "nothing", captureKind: "unavailable" })],
    ["blank", output({ rawContent: "  ", extractedData: { price: " ", _raw: "hidden" } })],
  ])("a capture that is %s is not saved", async (_name, captured) => {
    const { service, memory } = setup();
    await service.beginRun(WS, { missionId: RUN, planId: "plan_1", goal: "g" });
    expect(await service.recordCapture(WS, RUN, "price", captured, CONTEXT)).toBeNull();
    expect((await memory.list(WS)).map((row) => row.relativePath)).toEqual(["files/context/run_42/manifest.json"]);
  });

  it.each([
    ["json", output({ rawContent: '{"price": 12}' }), "files/context/run_42/price.json", "json"],
    ["markdown", output({ rawContent: "# Price\n12 EUR" }), "files/context/run_42/price.md", "markdown"],
    [
      "the value under the key",
      output({ extractedData: { price: "12 EUR" } }),
      "files/context/run_42/price.txt",
      "text",
    ],
    [
      "one text field",
      output({ extractedData: { amount: "12", _count: "1" } }),
      "files/context/run_42/price.txt",
      "text",
    ],
  ])("a %s capture gets its extension", async (_name, captured, path, kind) => {
    const { service } = setup();
    await service.beginRun(WS, { missionId: RUN, planId: "plan_1", goal: "g" });
    expect(await service.recordCapture(WS, RUN, "price", captured, CONTEXT)).toMatchObject({ path, kind });
  });

  it("writes the fields file only when the capture has several fields", async () => {
    const { service, read } = setup();
    await service.beginRun(WS, { missionId: RUN, planId: "plan_1", goal: "g" });
    const data = { title: "Widget", price: "12", _raw: "hidden", stock: 4 };
    const several = await service.recordCapture(WS, RUN, "title", output({ extractedData: data }), CONTEXT);
    expect(several).toMatchObject({
      path: "files/context/run_42/title.txt",
      fields: ["price"],
      fieldsPath: "files/context/run_42/title.fields.json",
    });
    expect(JSON.parse(await read("files/context/run_42/title.fields.json"))).toEqual(data);
    // Several text fields and no value under the key: the text is the data itself.
    const table = await service.recordCapture(WS, RUN, "row", output({ extractedData: { a: "1", b: "2" } }), CONTEXT);
    expect(table).toMatchObject({ path: "files/context/run_42/row.json", fields: ["a", "b"] });
    const alone = await service.recordCapture(WS, RUN, "sku", output({ extractedData: { sku: "A-1" } }), CONTEXT);
    expect(alone).not.toHaveProperty("fields");
    expect(alone).not.toHaveProperty("fieldsPath");
  });

  it("cuts a capture at 500000 characters and its value at 60000, and makes a short preview", async () => {
    const { service, read } = setup();
    const long = `${"word   ".repeat(100_000)}tail`;
    const entry = await service.recordCapture(WS, "adhoc", "big", output({ rawContent: long }), CONTEXT);
    expect(entry?.chars).toBe(500_000);
    expect((await read("files/context/adhoc/big.txt")).length).toBe(500_000);
    expect(service.getValue(WS, "big")).toHaveLength(60_000);
    expect(entry?.preview).toHaveLength(160);
    expect(entry?.preview.endsWith("word…")).toBe(true);
  });

  it("a 401st key drops the oldest entry and its value", async () => {
    const { clock, service, index } = setup();
    for (let n = 1; n <= 401; n++) {
      clock.t += 10;
      await service.recordCapture(WS, RUN, `key ${n}`, output({ rawContent: `value ${n}` }), CONTEXT);
    }
    const entries = (await index()).entries;
    expect(Object.keys(entries)).toHaveLength(400);
    expect(entries).not.toHaveProperty(["key 1"]);
    expect(entries).toHaveProperty(["key 2"]);
    expect(service.getValue(WS, "key 1")).toBeUndefined();
    expect(service.getValue(WS, "key 401")).toBe("value 401");
  });

  it("a key named like an object's own members is a key like any other", async () => {
    const { service, memory, clock } = setup();
    for (const key of ["__proto__", "constructor"])
      await service.recordCapture(WS, RUN, key, output({ rawContent: `${key} text` }), CONTEXT);
    const later = new WorkspaceFileService({ store: memory, clock });
    const index = await later.hydrate(WS);
    expect(Object.keys(index.entries)).toEqual(["__proto__", "constructor"]);
    expect(later.getValue(WS, "__proto__")).toBe("__proto__ text");
    expect(later.listContext(WS).map((entry) => entry.path)).toEqual([
      "files/context/run_42/proto.txt",
      "files/context/run_42/constructor.txt",
    ]);
  });

  it("a failing write answers null and never throws", async () => {
    const { service } = setup((store) => ({
      write: async () => Promise.reject(new Error("disk full")),
      read: (id, path, cap) => store.read(id, path, cap),
      list: (id, sub) => store.list(id, sub),
    }));
    await service.beginRun(WS, { missionId: RUN, planId: "plan_1", goal: "g" });
    expect(await service.recordCapture(WS, RUN, "k", output({ rawContent: "v" }), CONTEXT)).toBeNull();
    expect(await service.recordArtifact(WS, RUN, "report.md", "# R", CONTEXT)).toBeNull();
    expect(await service.finishRun(WS, RUN, "completed")).toMatchObject({ entries: 0 });
  });
});

describe("artifacts and existing files", () => {
  it("files an artifact under the run and indexes it; an existing file needs a key, a path and text", async () => {
    const { service, read, index } = setup();
    await service.beginRun(WS, { missionId: RUN, planId: "plan_1", goal: "g" });
    const written = await service.recordArtifact(WS, RUN, "Final Report.md", "# Report", CONTEXT);
    expect(written?.relativePath).toBe("files/artifacts/run_42/Final_Report.md");
    expect((await index()).entries.final_report).toMatchObject({
      path: "files/artifacts/run_42/Final_Report.md",
      kind: "markdown",
      source: "artifact",
      captureKind: "deterministic",
      confidence: 1,
    });
    expect(await service.recordArtifact(WS, RUN, "../up.md", "# x", CONTEXT)).toBeNull();
    expect(await service.recordArtifact(WS, RUN, "empty.md", " ", CONTEXT)).toBeNull();
    expect(await service.recordExistingFile(WS, RUN, "notes", "a:b", "text", CONTEXT)).toBeNull();
    expect(await service.recordExistingFile(WS, RUN, " ", "a.txt", "text", CONTEXT)).toBeNull();
    expect(await service.recordExistingFile(WS, RUN, "notes", "Notes/a b.txt", "hi", CONTEXT)).toMatchObject({
      path: "files/Notes/a_b.txt",
    });
    const summary = await service.finishRun(WS, RUN, "completed");
    expect(summary).toEqual({
      entries: 2,
      artifacts: 1,
      downloads: 0,
      manifestPath: "files/context/run_42/manifest.json",
    });
    const manifest = JSON.parse(await read("files/context/run_42/manifest.json"));
    expect(manifest).toMatchObject({
      schema: "corvanthe-workspace-run-manifest-v1",
      goal: "g",
      outcome: "completed",
      artifacts: [{ name: "Final Report.md", path: "files/artifacts/run_42/Final_Report.md", chars: 8 }],
    });
    expect(await service.finishRun(WS, RUN, "completed")).toBeNull();
  });
});

describe("downloads at the end of a run", () => {
  it("lists what arrived from 1000 ms before the start, without a value", async () => {
    const { clock, memory, service, index, read } = setup();
    clock.t = T0 - 1001;
    memory.put(WS, "downloads/old.pdf", "before");
    clock.t = T0 - 1000;
    memory.put(WS, "downloads/edge.csv", "a,b");
    clock.t = T0;
    await service.beginRun(WS, { missionId: RUN, planId: "plan_1", goal: "g" });
    clock.t = T0 + 5000;
    memory.put(WS, "downloads/Q3 Report.pdf", "12345");
    expect(await service.finishRun(WS, RUN, "failed")).toMatchObject({ downloads: 2 });
    const { entries } = await index();
    expect(Object.keys(entries).sort()).toEqual(["edge", "q3_report"]);
    expect(entries.q3_report).toMatchObject({
      path: "downloads/Q3_Report.pdf",
      kind: "download",
      chars: 0,
      source: "download",
      preview: "Q3_Report.pdf (5 bytes)",
    });
    expect(service.getValue(WS, "q3_report")).toBeUndefined();
    const manifest = JSON.parse(await read("files/context/run_42/manifest.json"));
    expect(manifest.downloads).toEqual([
      { path: "downloads/Q3_Report.pdf", size: 5 },
      { path: "downloads/edge.csv", size: 3 },
    ]);
    expect(manifest.finishedAt).toBe("2026-03-01T10:00:05.000Z");
  });
});

describe("hydration", () => {
  async function seeded(indexText: string, files: Record<string, string> = {}) {
    const kit = setup();
    for (const [path, text] of Object.entries(files)) await kit.memory.write(WS, path, text);
    await kit.memory.write(WS, "files/context/index.json", indexText);
    return kit;
  }
  const indexOf = (entries: Record<string, unknown>, schema = CONTEXT_INDEX_SCHEMA) =>
    JSON.stringify({ schema, environmentId: WS, updatedAt: "", entries });
  const entry = (path: string, extra = {}) => ({ path, kind: "text", capturedAt: "2026-02-01T00:00:00Z", ...extra });

  it("offers each saved value, cut to 60000, and drops entries whose file is gone or empty", async () => {
    const { service } = await seeded(
      indexOf({
        headline: entry("files/context/r1/headline.txt"),
        long: entry("files/context/r1/long.txt"),
        gone: entry("files/context/r1/gone.txt"),
        empty: entry("files/context/r1/empty.txt"),
        report: entry("downloads/report.pdf", { kind: "download" }),
        broken: { kind: "text" },
        outside: entry("../../secrets.txt"),
      }),
      {
        "files/context/r1/headline.txt": "Rates cut",
        "files/context/r1/long.txt": "y".repeat(130_000),
        "files/context/r1/empty.txt": "",
      },
    );
    const index = await service.hydrate(WS);
    expect(Object.keys(index.entries).sort()).toEqual(["headline", "long", "report"]);
    expect(service.getValue(WS, "long")).toHaveLength(60_000);
    expect(service.asTemplateOutputs(WS)).toEqual({
      workspace: {
        phaseId: "workspace_context",
        extractedData: { headline: "Rates cut", long: "y".repeat(60_000) },
        confidence: 1,
        captureKind: "deterministic",
      },
    });
  });

  it.each([
    ["another schema", indexOf({ a: entry("files/a.txt") }, "corvanthe-workspace-context-index-v0" as never)],
    ["not JSON", "{ nope"],
    [
      "entries that are not an object",
      JSON.stringify({ schema: CONTEXT_INDEX_SCHEMA, entries: [entry("files/a.txt")] }),
    ],
  ])("an index with %s holds nothing", async (_name, text) => {
    const { service } = await seeded(text, { "files/a.txt": "a" });
    expect((await service.hydrate(WS)).entries).toEqual({});
    expect(service.asTemplateOutputs(WS)).toEqual({});
  });

  it("answers the held index until forced, and a failed read of the index holds nothing", async () => {
    const { service, memory } = await seeded(indexOf({ a: entry("files/a.txt") }), { "files/a.txt": "first" });
    await service.hydrate(WS);
    await memory.write(WS, "files/a.txt", "second");
    await service.hydrate(WS);
    expect(service.getValue(WS, "a")).toBe("first");
    await service.hydrate(WS, { force: true });
    expect(service.getValue(WS, "a")).toBe("second");
    expect(await service.hydrate("elsewhere")).toMatchObject({ environmentId: "elsewhere", entries: {} });
  });

  it("reads the stored index before the first capture, so earlier keys are kept", async () => {
    const { service, index } = await seeded(indexOf({ a: entry("files/a.txt") }), { "files/a.txt": "kept" });
    await service.recordCapture(WS, RUN, "b", output({ rawContent: "new" }), CONTEXT);
    expect(Object.keys((await index()).entries)).toEqual(["a", "b"]);
  });
});

describe("the planner summary", () => {
  it("lists the newest 24 keys and 30 files, never the context folder, and counts the rest", async () => {
    const { clock, service, memory } = setup();
    for (let n = 1; n <= 26; n++) {
      clock.t += 1000;
      await service.recordCapture(WS, RUN, `k${n}`, output({ rawContent: `v${n}` }), CONTEXT);
    }
    for (let n = 1; n <= 31; n++) {
      clock.t += 1000;
      await memory.write(WS, `files/doc${n}.txt`, "d");
    }
    clock.t += 1000;
    memory.put(WS, "downloads/late.pdf", "p");
    const summary = await service.describeForPlanner(WS);
    expect(summary.keys.map((entry) => entry.key).slice(0, 2)).toEqual(["k26", "k25"]);
    expect(summary.keys).toHaveLength(24);
    expect(summary.moreKeys).toBe(2);
    expect(summary.files).toHaveLength(30);
    expect(summary.files[0].relativePath).toBe("downloads/late.pdf");
    expect(summary.moreFiles).toBe(2);
    expect(summary.files.some((row) => row.relativePath.startsWith("files/context/"))).toBe(false);
  });
});
