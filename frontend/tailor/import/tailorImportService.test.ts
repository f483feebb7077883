import { PDFDocument, StandardFonts } from "pdf-lib";
import { describe, expect, it } from "vitest";

import type { MacroImportRead } from "../../macros/macroImportRead";
import type { MacroRecording } from "../../macros/macroRecording";
import { loadNodePdfEngine } from "../../testing/nodePdfEngine";
import * as extraction from "../extract/extractText";
import { importKit } from "./import.testkit";
import { receiptToast } from "./receiptToast";
import { type LinkableCandidate, TAILOR_LIMITS, type TextExtraction } from "./importTypes";

const nodeExtraction = async (): Promise<TextExtraction> => ({
  ...extraction,
  extractText: (bytes, ext) => extraction.extractText(bytes, ext, { loadPdfEngine: loadNodePdfEngine }),
});

async function pdf(text: string): Promise<Uint8Array> {
  const doc = await PDFDocument.create();
  const font = await doc.embedFont(StandardFonts.Helvetica);
  doc.addPage([400, 200]).drawText(text, { x: 20, y: 150, size: 12, font });
  return doc.save();
}

const CLOSE = "Month-end close\n1. Export the ledger from NetSuite\n2. Reconcile in Excel\n3. Email the report";

function docsFolder(kit: ReturnType<typeof importKit>) {
  kit.native.write("/home/u/docs/close.md", CLOSE);
  kit.native.write("/home/u/docs/creds.txt", "The portal login: password = hunter22 for everyone");
  kit.native.write("/home/u/docs/photo.png", "not really a png");
  kit.native.write("/home/u/docs/node_modules/lib.js", "ignored");
}

describe("importing paths", () => {
  it("says in the receipt why the synthesis after the import could not run, the documents kept", async () => {
    const kit = importKit({ loadTextExtraction: nodeExtraction });
    kit.analysis.synthesizeNow = async () => {
      throw new Error("the extraction worker gave no answer within 60 s");
    };
    docsFolder(kit);
    const receipt = await kit.service.importPaths(["/home/u/docs"]);
    expect(receipt?.synthesisFailed).toBe("the extraction worker gave no answer within 60 s");
    expect(kit.documents().find((d) => d.name === "close.md")?.status).toBe("extracted");
  });

  it("records a file failed, its text stored nowhere, when its masking cannot run", async () => {
    const reason = "the extraction worker gave no answer within 60 s";
    const kit = importKit({
      loadTextExtraction: async () => ({
        ...(await nodeExtraction()),
        redactText: async (text) => {
          if (text.includes("hunter22")) throw new Error(reason);
          return extraction.redactText(text);
        },
      }),
    });
    docsFolder(kit);
    const receipt = await kit.service.importPaths(["/home/u/docs"]);
    const creds = kit.documents().find((d) => d.name === "creds.txt");
    expect(creds).toMatchObject({ status: "failed", extraction: { error: reason, chars: 0 } });
    expect(receipt?.skipped).toContainEqual({ path: "/home/u/docs/creds.txt", reason });
    expect([...kit.corpus.map.values()].join("\n")).not.toContain("hunter22");
    expect(kit.documents().find((d) => d.name === "close.md")?.status).not.toBe("failed");
  });

  it("imports a dropped folder into its own collection and a loose PDF into Dropped files, in two runs that end as one", async () => {
    const kit = importKit({ loadTextExtraction: nodeExtraction });
    docsFolder(kit);
    kit.native.write("/home/u/plan.pdf", await pdf("Quarterly close checklist"));
    const receipts: string[] = [];
    kit.service.subscribe((p) => {
      if (p?.receipt && !p.running) receipts.push(p.collectionId);
    });

    const last = await kit.service.importPaths(["/home/u/docs", "/home/u/plan.pdf"]);

    const collections = kit.orgModel.getState().collections;
    expect(collections.map((c) => [c.kind, c.label, c.rootPath])).toEqual([
      ["folder", "docs", "/home/u/docs"],
      ["drop", "Dropped files", undefined],
    ]);
    // One receipt for the drop, named by its first run's collection, summing both runs.
    expect(receipts).toEqual([collections[0].id]);
    expect(last).toMatchObject({ collectionId: collections[0].id, added: 3, scanned: 4 });
    expect(last?.skipped).toHaveLength(1);
    const byName = Object.fromEntries(kit.documents().map((d) => [d.name, d]));
    expect(byName["plan.pdf"]).toMatchObject({
      status: "extracted",
      extraction: { method: "pdf_text", error: "1 page(s)" },
    });
    expect(byName["photo.png"]).toMatchObject({ status: "skipped", extraction: { method: "unsupported" } });
    expect(byName["creds.txt"].extraction.maskedSecrets).toBe(1);
    expect(kit.corpus.map.get(`doc_${byName["creds.txt"].id}.txt`)).not.toContain("hunter22");
    expect(byName["lib.js"]).toBeUndefined();
    expect(kit.analysis.prepassed.sort()).toEqual(["close.md", "creds.txt", "plan.pdf"]);
    // the timeline and the journal record each visible run
    expect(kit.orgModel.getState().timeline.map((e) => e.note)).toEqual([
      "docs: +2 added · 0 changed · 0 unchanged · 1 skipped · " +
        `${byName["close.md"].extraction.chars + byName["creds.txt"].extraction.chars} chars · 1 secret(s) masked → 2 processes · 1 candidates`,
      expect.stringMatching(
        /^Dropped files: \+1 added · 0 changed · 0 unchanged · 0 skipped · \d+ chars → 2 processes/,
      ),
    ]);
    expect(kit.journal.entries[0]).toMatchObject({
      planId: `tailor:${collections[0].id}`,
      goal: "Tailor import: docs (+2 added, 0 changed, 1 skipped)",
      outcome: "completed",
      totalSteps: 2,
      failedSteps: 1,
      captureStats: { attempted: 0, byKind: {}, charsGathered: 0, keysStored: [], keysConsumed: [] },
    });
  });

  it("reads nothing when the folder is unchanged, marks a deleted file stale, and reads a changed one again", async () => {
    const kit = importKit();
    docsFolder(kit);
    await kit.service.importPaths(["/home/u/docs"]);
    kit.native.reads.length = 0;

    const again = await kit.service.importPaths(["/home/u/docs"]);
    expect(kit.native.reads).toEqual([]);
    expect(again).toMatchObject({ added: 0, changed: 0, unchanged: 3, stale: 0 });

    kit.native.remove("/home/u/docs/creds.txt");
    kit.native.write("/home/u/docs/close.md", `${CLOSE}\n4. File it`);
    const third = await kit.service.importPaths(["/home/u/docs"]);
    expect(kit.native.reads).toEqual(["/home/u/docs/close.md"]);
    expect(third).toMatchObject({ changed: 1, stale: 1, unchanged: 1 });
    expect(kit.documents().find((d) => d.name === "creds.txt")?.status).toBe("stale");
  });

  it("counts a touched file with the same bytes as unchanged after reading it once", async () => {
    const kit = importKit();
    kit.native.write("/d/a.txt", "same text here");
    await kit.service.importPaths(["/d"]);
    kit.native.write("/d/a.txt", "same text here", 99_999);
    expect(await kit.service.importPaths(["/d"])).toMatchObject({ unchanged: 1, changed: 0 });
    expect(kit.documents()[0].modifiedAt).toBe(99_999);
  });

  it("groups by whole folder names: docs2 is not inside docs", async () => {
    const kit = importKit();
    kit.native.write("/x/docs/a.txt", "alpha text");
    kit.native.write("/x/docs2/b.txt", "beta text");
    await kit.service.importPaths(["/x/docs", "/x/docs2"]);
    const labels = Object.fromEntries(
      kit.orgModel.getState().collections.map((c) => [
        c.label,
        kit
          .documents()
          .filter((d) => d.collectionId === c.id)
          .map((d) => d.name),
      ]),
    );
    expect(labels).toEqual({ docs: ["a.txt"], docs2: ["b.txt"] });
  });

  it.each([
    ["a truncated scan", (kit: ReturnType<typeof importKit>) => (kit.native.truncateScans = true)],
    ["an unreadable subfolder", (kit: ReturnType<typeof importKit>) => kit.native.unreadable.add("/d/sub")],
  ])("marks nothing stale after %s", async (_name, degrade) => {
    const kit = importKit();
    kit.native.write("/d/a.txt", "alpha text");
    kit.native.write("/d/sub/b.txt", "beta text");
    await kit.service.importPaths(["/d"]);
    degrade(kit);
    if (kit.native.truncateScans) kit.native.remove("/d/sub/b.txt");
    const receipt = await kit.service.importPaths(["/d"]);
    expect(receipt?.stale).toBe(0);
    expect(kit.documents().map((d) => d.status)).toEqual(["extracted", "extracted"]);
  });

  it("reports a scan that found nothing in Dropped files, and a cancelled pick imports nothing", async () => {
    const kit = importKit();
    const receipt = await kit.service.importPaths(["/missing"]);
    expect(receipt?.skipped).toEqual([{ path: "/missing", reason: "not found" }]);
    expect(kit.orgModel.getState().collections[0].label).toBe("Dropped files");
    kit.native.picked = [];
    expect(await kit.service.pickAndImport("folder")).toBeNull();
  });

  it("fails one file with the read cap's message and goes on", async () => {
    const kit = importKit();
    kit.native.write("/d/big.txt", new Uint8Array(26_214_401));
    kit.native.write("/d/ok.txt", "fine text");
    const receipt = await kit.service.importPaths(["/d"]);
    expect(receipt?.skipped).toEqual([{ path: "/d/big.txt", reason: "file exceeds the 25 MB cap" }]);
    expect(receipt?.added).toBe(1);
    expect(kit.documents().find((d) => d.name === "big.txt")).toMatchObject({ status: "failed" });
  });
});

describe("archives", () => {
  it("runs a dropped folder's archives inside the drop: one synthesis, one receipt that sums every run", async () => {
    const kit = importKit();
    kit.native.write("/in/docs/close.md", CLOSE);
    for (const n of [1, 2, 3]) {
      kit.native.write(`/in/docs/a${n}.zip`, "PK");
      kit.native.archives.set(`/in/docs/a${n}.zip`, { files: [{ name: `note${n}.txt`, text: `archived note ${n}` }] });
    }
    const published: { collectionId: string; added: number }[] = [];
    kit.service.subscribe((p) => {
      if (p?.receipt && !p.running) published.push({ collectionId: p.collectionId, added: p.receipt.added });
    });
    const receipt = await kit.service.importPaths(["/in/docs"]);
    const [folder, ...archives] = kit.orgModel.getState().collections;
    expect(archives.map((c) => c.label)).toEqual(["a1.zip", "a2.zip", "a3.zip"]);
    expect(kit.analysis.syntheses.filter((interval) => interval === 0)).toHaveLength(1);
    expect(published).toEqual([{ collectionId: folder.id, added: 4 }]);
    expect(receipt).toMatchObject({ collectionId: folder.id, added: 4, scanned: 4, processesFound: 2 });
    // Each run is still recorded on its own, with what the drop's synthesis found.
    expect(kit.orgModel.getState().timeline.map((e) => e.note.split(":")[0])).toEqual([
      "docs",
      "a1.zip",
      "a2.zip",
      "a3.zip",
    ]);
    expect(kit.orgModel.getState().timeline[3].note).toMatch(/→ 2 processes · 1 candidates$/);
  });

  it("sums a drop whose runs changed nothing without a synthesis, and answers null when nothing ran", async () => {
    const kit = importKit();
    kit.native.write("/in/docs/close.md", CLOSE);
    await kit.service.importPaths(["/in/docs"]);
    const before = kit.analysis.syntheses.length;
    expect(await kit.service.importPaths(["/in/docs"])).toMatchObject({ added: 0, unchanged: 1 });
    expect(kit.analysis.syntheses.filter((interval) => interval === 0)).toHaveLength(1);
    expect(kit.analysis.syntheses.length).toBe(before);
    expect(await kit.service.importPaths([])).toBeNull();
  });

  it("expands a nested archive once, reports a deeper one at the depth limit, within one expansion budget", async () => {
    const kit = importKit();
    kit.native.write("/in/bundle.zip", "PK");
    kit.native.archives.set("/in/bundle.zip", {
      files: [{ name: "readme.txt", text: "top level readme" }],
      nested: ["docs.zip", "more.zip"],
      totalBytes: 100 * 1024 * 1024,
    });
    kit.native.archives.set("docs.zip", {
      files: [{ name: "inner.txt", text: "inner document text" }],
      nested: ["deep.zip"],
      totalBytes: 400 * 1024 * 1024,
    });
    const receipt = await kit.service.importPaths(["/in/bundle.zip"]);
    const [outer, inner] = kit.native.unzips;
    expect(kit.native.unzips.map((u) => u.maxTotalBytes)).toEqual([undefined, 400 * 1024 * 1024]);
    expect(inner.id).toMatch(new RegExp(`^${outer.id}_[0-9a-f]{8}$`));
    expect(receipt?.skipped).toEqual([
      { path: `/data/tailor/expanded/${inner.id}/deep.zip`, reason: "nested archive (depth limit)" },
      { path: `/data/tailor/expanded/${outer.id}/more.zip`, reason: "total expansion would exceed 500 MB" },
    ]);
    expect(
      kit
        .documents()
        .map((d) => d.name)
        .sort(),
    ).toEqual(["inner.txt", "readme.txt"]);
    expect(kit.orgModel.getState().collections[0]).toMatchObject({ kind: "zip", label: "bundle.zip" });
  });

  it("does not expand an archive untouched since its last import, and expands a changed one again", async () => {
    const kit = importKit();
    kit.native.write("/in/notes.zip", "PK", 500);
    kit.native.archives.set("/in/notes.zip", { files: [{ name: "a.txt", text: "archived notes" }] });
    await kit.service.importPaths(["/in/notes.zip"]);
    kit.native.reads.length = 0;
    expect(await kit.service.importPaths(["/in/notes.zip"])).toMatchObject({ unchanged: 1, added: 0, stale: 0 });
    expect(kit.native.unzips).toHaveLength(1);
    expect(kit.native.reads).toEqual([]);
    kit.native.write("/in/notes.zip", "PK2", 1_800_000_000_000);
    kit.native.archives.set("/in/notes.zip", { files: [{ name: "b.txt", text: "new archived notes" }] });
    expect(await kit.service.importPaths(["/in/notes.zip"])).toMatchObject({ added: 1, stale: 1 });
    expect(kit.native.unzips).toHaveLength(2);
  });

  it("reports a failed expansion and imports nothing from it", async () => {
    const kit = importKit();
    kit.native.write("/in/bad.zip", "nope");
    const receipt = await kit.service.importPaths(["/in/bad.zip"]);
    expect(receipt?.skipped).toEqual([
      { path: "/in/bad.zip", reason: "archive failed: not a readable zip: /in/bad.zip" },
    ]);
  });
});

describe("pasted text, notes and tours", () => {
  it("never marks anything stale in Pasted text", async () => {
    const kit = importKit();
    expect(await kit.service.importPastedText("   ")).toBeNull();
    await kit.service.importPastedText("First pasted routine text", "");
    kit.advance(5);
    const second = await kit.service.importPastedText("Second pasted text", "Named");
    expect(second?.stale).toBe(0);
    expect(kit.documents().map((d) => [d.name, d.status, d.sourceKind])).toEqual([
      ["Pasted text 1.txt", "extracted", "paste"],
      ["Named.txt", "extracted", "paste"],
    ]);
    expect(kit.documents()[0].origin).toMatch(/^paste:\d+$/);
  });

  it("files a note with its recognised steps in Told to Tailor", async () => {
    const kit = importKit();
    await kit.service.importNote("First I open the CRM, then I export the leads, after that I email the report.", "", {
      spoken: true,
    });
    const [note] = kit.documents();
    expect(note).toMatchObject({
      name: "Notes told to Tailor.md",
      sourceKind: "note",
      extraction: { detail: "dictated · 3 steps recognised" },
    });
    expect(kit.orgModel.getState().collections[0].label).toBe("Told to Tailor");
  });
});

const recording = (id: string, name: string): MacroRecording => ({
  schemaVersion: 6,
  recordingId: id,
  displayName: name,
  createdAt: 42,
  defaultDelayMs: 400,
  windows: [],
  steps: [
    {
      seq: 1,
      tOffsetMs: 0,
      action: "navigate",
      recordedWindowId: "w",
      params: { url: "https://x.example" },
      stepOrigin: "os",
    },
  ],
  source: "desktop",
});

describe("macro exports", () => {
  const libraryKit = (overrides: Parameters<typeof importKit>[0] = {}) => {
    const imported: MacroImportRead[] = [];
    const kit = importKit({
      macros: {
        loadAll: () => [],
        importRead: (read) => (imported.push(read), read.ok ? { ok: true, count: read.count } : read),
      },
      ...overrides,
    });
    return { kit, imported };
  };
  const filed = (kit: ReturnType<typeof importKit>) =>
    kit
      .documents()
      .filter((d) => d.status === "extracted")
      .map((d) => [d.origin, d.recordingId, d.extraction.detail]);

  it("adds the recordings to the macro library, files one document each, and reports the file as skipped", async () => {
    const { kit, imported } = libraryKit();
    const exported = JSON.stringify({ recordings: [recording("r1", "Open portal"), recording("r2", "Check queue")] });
    kit.native.write("/d/macros.json", exported);
    const receipt = await kit.service.importPaths(["/d/macros.json"]);
    expect(imported.map((read) => read.ok && read.ids.sort())).toEqual([["r1", "r2"]]);
    expect(receipt?.skipped).toEqual([
      {
        path: "/d/macros.json",
        reason: "macro export: 2 recording(s) added to the Macro library; 2 filed as document(s)",
      },
    ]);
    expect(filed(kit)).toEqual([
      ["macro:r1", "r1", "macro · 1 steps · from macros.json"],
      ["macro:r2", "r2", "macro · 1 steps · from macros.json"],
    ]);
  });

  // Each member of the wrong type once, in recordings of their own, before a good one.
  const good = recording("r_good", "Open portal");
  const wrong: [string, Record<string, unknown>][] = [
    ["tags a text", { ...recording("r_tags", "Tags"), tags: "x" }],
    ["notes an object", { ...recording("r_notes", "Notes"), notes: {} }],
    [
      "a step whose params are null",
      {
        ...recording("r_null", "Null params"),
        steps: [...recording("x", "x").steps, { seq: 2, action: "click", params: null }],
      },
    ],
    [
      "a keys step whose keys are a text",
      {
        ...recording("r_keys", "Keys"),
        steps: [{ seq: 1, tOffsetMs: 0, action: "keys", recordedWindowId: "w", params: { keys: "ctrl+s" } }],
      },
    ],
    ["parameters a text", { ...recording("r_parameters", "Parameters"), parameters: "x" }],
    ["not a recording", { schemaVersion: "six", recordingId: 7 }],
  ];

  it("reads every recording by type: none throws, the later ones are filed, and the receipt counts what was left out", async () => {
    const { kit, imported } = libraryKit();
    kit.native.write("/d/macros.json", JSON.stringify([recording("r1", "First"), ...wrong.map(([, r]) => r), good]));
    const receipt = await kit.service.importPaths(["/d/macros.json"]);
    expect(receipt?.skipped).toEqual([
      {
        path: "/d/macros.json",
        reason:
          "macro export: 7 recording(s) added to the Macro library; 7 filed as document(s); " +
          "1 recording(s) and 1 step(s) could not be read and were left out",
      },
    ]);
    expect(kit.documents().filter((d) => d.status === "failed")).toEqual([]);
    expect(filed(kit).map(([origin]) => origin)).toEqual([
      "macro:r1",
      "macro:r_tags",
      "macro:r_notes",
      "macro:r_null",
      "macro:r_keys",
      "macro:r_parameters",
      "macro:r_good",
    ]);
    const read = imported[0];
    const byId = new Map(read.ok ? read.recordings.map((r) => [r.recordingId, r]) : []);
    expect(byId.get("r_tags")?.tags).toEqual([]);
    expect(byId.get("r_notes")?.notes).toBeUndefined();
    expect(byId.get("r_null")?.steps).toHaveLength(1);
    expect(byId.get("r_keys")?.steps[0].params.keys).toEqual(["ctrl", "s"]);
    expect(byId.get("r_parameters")?.parameters).toEqual([]);
    const keys = await kit.corpus.read(kit.documents().find((d) => d.origin === "macro:r_keys")!.extraction.textPath!);
    expect(keys).toContain("Press Ctrl+S");
  });

  it.each(wrong.slice(0, -1))("files the export whose one recording has %s", async (_name, bad) => {
    const { kit } = libraryKit();
    kit.native.write("/d/macros.json", JSON.stringify({ recordings: [bad, good] }));
    await kit.service.importPaths(["/d/macros.json"]);
    expect(filed(kit).map(([origin]) => origin)).toEqual([`macro:${bad.recordingId}`, "macro:r_good"]);
  });

  it("files at most one import's worth of recordings and counts the rest", async () => {
    const { kit } = libraryKit();
    const many = Array.from({ length: TAILOR_LIMITS.maxFilesPerImport + 3 }, (_, i) => recording(`r${i}`, `R ${i}`));
    kit.native.write("/d/macros.json", JSON.stringify(many));
    const receipt = await kit.service.importPaths(["/d/macros.json"]);
    expect(receipt?.skipped[0].reason).toBe(
      `macro export: ${many.length} recording(s) added to the Macro library; ${TAILOR_LIMITS.maxFilesPerImport} filed as document(s); ` +
        `3 over the cap of ${TAILOR_LIMITS.maxFilesPerImport} documents, not filed`,
    );
    expect(receipt?.skipped).toHaveLength(1);
    expect(receipt?.skipped[0].leftOut).toBe(3);
    expect(receipt?.added).toBe(TAILOR_LIMITS.maxFilesPerImport);
    // The notice counts the export's entry and the recordings it left out at the cap.
    expect(receiptToast(receipt!)).toMatch(new RegExp(`^Added ${TAILOR_LIMITS.maxFilesPerImport}, skipped 4\\b`));
  });
});

describe("recalibration", () => {
  it("asks only once the model was synthesised before the run, at the third changed document", async () => {
    const kit = importKit();
    kit.native.write("/d/a.txt", "a".repeat(50));
    await kit.service.importPaths(["/d/a.txt"]);
    expect(kit.notices).toEqual([]); // never synthesised before: no question, even though the run set a hash
    kit.orgModel.update((s) => {
      s.corpusHash = "h1";
      s.documents.push({
        ...s.documents[0],
        id: "big",
        origin: "/big",
        extraction: { method: "native_text", chars: 1_000_000, truncated: false },
      });
    });
    kit.native.write("/d/b.txt", "b".repeat(50));
    kit.native.write("/d/c.txt", "c".repeat(50));
    await kit.service.importPaths(["/d/b.txt", "/d/c.txt"]);
    expect(kit.notices).toEqual([]);
    kit.native.write("/e/x.txt", "x".repeat(50));
    kit.native.write("/e/y.txt", "y".repeat(50));
    kit.native.write("/e/z.txt", "z".repeat(50));
    await kit.service.importPaths(["/e"]);
    expect(kit.notices).toEqual([
      {
        kind: "tailor_recalibrate",
        severity: "info",
        title: "Tailor: 3 documents changed — recalibrate?",
        body: '"e" changed since the last analysis. Open Tailor → Analyze changed only to refresh processes and candidates. Nothing is recalibrated unattended.',
      },
    ]);
  });
});

describe("learning from use", () => {
  it("files usable macros in Your macros & runs, and turning learning off removes the collection", async () => {
    const kit = importKit({
      macros: { loadAll: () => [recording("r1", "Open portal")], importRead: () => ({ ok: true, count: 0 }) },
    });
    await kit.service.syncUsageCollection();
    expect(kit.orgModel.getState().collections.map((c) => [c.id, c.label])).toEqual([
      ["col_usage", "Your macros & runs"],
    ]);
    expect(kit.documents().map((d) => [d.origin, d.extraction.detail])).toEqual([["macro:r1", "macro · 1 step(s)"]]);
    await kit.service.setLearnFromUse(false);
    expect(kit.orgModel.getState().collections).toEqual([]);
    expect(kit.documents()).toEqual([]);
    expect(kit.corpus.map.size).toBe(0);
    expect(await kit.service.syncUsageCollection()).toBeNull();
  });
});

describe("drops", () => {
  it("keeps drops while no handler takes them, then hands them once, in order, to the next handler", async () => {
    const kit = importKit();
    kit.service.init();
    const unclaimed: string[][] = [];
    kit.service.onUnclaimedDrop((paths) => unclaimed.push(paths));
    kit.native.drop(["/a"]);
    kit.native.drop(["/b", "/c"]);
    expect(unclaimed).toEqual([["/a"], ["/b", "/c"]]);
    const taken: string[][] = [];
    const stop = kit.service.onDropPaths((paths) => taken.push(paths));
    expect(taken).toEqual([["/a"], ["/b", "/c"]]);
    kit.native.drop(["/d"]);
    expect(taken).toEqual([["/a"], ["/b", "/c"], ["/d"]]);
    expect(unclaimed).toHaveLength(2);
    const later: string[][] = [];
    kit.service.onDropPaths((paths) => later.push(paths));
    expect(later).toEqual([]);
    stop();
    kit.service.dispose();
    expect(kit.native.dropHandlers).toEqual([]);
  });

  it("finishes a cancelled archive import at the next import and at a re-sync", async () => {
    const entries = ["a.txt", "b.txt", "c.txt"].map((name) => ({ name, text: `notes of ${name}` }));
    for (const next of ["import", "resync"] as const) {
      let cancelOnYield = true;
      const kit = importKit({
        yieldToPage: async () => {
          if (cancelOnYield) kit.service.cancel();
        },
      });
      kit.native.write("/in/notes.zip", "PK", 500);
      kit.native.archives.set("/in/notes.zip", { files: entries });
      expect(await kit.service.importPaths(["/in/notes.zip"])).toMatchObject({ added: 1, cancelled: true });
      const [collection] = kit.orgModel.getState().collections;
      expect(collection.lastSyncedAt).toBeUndefined();
      cancelOnYield = false;
      const again =
        next === "import" ? await kit.service.importPaths(["/in/notes.zip"]) : await kit.service.resync(collection.id);
      expect(again, next).toMatchObject({ added: 2, unchanged: 1, cancelled: false });
      expect(
        kit
          .documents()
          .map((d) => d.name)
          .sort(),
        next,
      ).toEqual(["a.txt", "b.txt", "c.txt"]);
      expect(kit.orgModel.getState().collections[0].lastSyncedAt, next).toBeGreaterThan(0);
    }
  });
});

describe("the job chain", () => {
  it("runs imports one after another and a cancel stops only the active run", async () => {
    const order: string[] = [];
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    let first = true;
    const kit = importKit({
      yieldToPage: async () => {
        if (first) {
          first = false;
          await gate;
        }
      },
    });
    kit.native.write("/a/1.txt", "one text");
    kit.native.write("/a/2.txt", "two text");
    kit.native.write("/b/3.txt", "three text");
    const a = kit.service.importPaths(["/a"]).then((r) => (order.push("a"), r));
    const b = kit.service.importPaths(["/b"]).then((r) => (order.push("b"), r));
    await new Promise((resolve) => setTimeout(resolve, 10));
    kit.service.cancel();
    release();
    const [ra, rb] = await Promise.all([a, b]);
    expect(order).toEqual(["a", "b"]);
    expect(ra).toMatchObject({ cancelled: true, added: 1 });
    expect(rb).toMatchObject({ cancelled: false, added: 1 });
  });
});

const browserFile = (name: string, text: string, size = text.length) => ({
  name,
  size,
  lastModified: 7,
  arrayBuffer: async () => new TextEncoder().encode(text).buffer as ArrayBuffer,
});

describe("chat exports", () => {
  const routine = {
    uuid: "c1",
    name: "Weekly pipeline report",
    updated_at: "2023-11-10T00:00:00Z",
    chat_messages: [
      {
        sender: "human",
        text: "Every Monday I need to pull the pipeline from Salesforce into Excel and email finance.",
      },
      {
        sender: "assistant",
        text: `Here is how:\n1. Open Salesforce\n2. Run the report\n3. Export it\n4. Open Excel\n5. Email finance\n${"More detail. ".repeat(30)}`,
      },
      { sender: "human", text: "Thanks" },
      { sender: "assistant", text: "You are welcome." },
    ],
  };
  const question = {
    uuid: "c2",
    name: "Pivot tables",
    chat_messages: [
      { sender: "human", text: "What is a pivot table?" },
      { sender: "assistant", text: "A summary table." },
    ],
  };

  it("expands an export into one document per kept conversation and reports the file", async () => {
    const kit = importKit();
    const receipt = await kit.service.importFiles([
      browserFile("conversations.json", JSON.stringify([routine, question])),
    ]);
    expect(receipt.conversations).toMatchObject({
      source: "claude",
      found: 2,
      imported: 1,
      belowThreshold: 1,
      overCap: 0,
    });
    expect(receipt.conversations?.sampleSkipped[0].title).toBe("Pivot tables");
    expect(receipt.skipped).toEqual([
      {
        path: "file:conversations.json",
        reason: "claude export expanded into 1 conversation document(s); 1 below the workflow-value threshold",
      },
    ]);
    const conversation = kit.documents().find((d) => d.sourceKind === "conversation");
    expect(conversation).toMatchObject({
      origin: "conversation:claude/c1",
      name: "Weekly pipeline report.conversation.md",
      extraction: { method: "conversation", detail: expect.stringMatching(/^claude · 4 turns · value \d+% \(/) },
    });
  });

  it("scores a large export a slice at a time, giving the page turns before anything is stored", async () => {
    const events: string[] = [];
    const kit = importKit({ yieldToPage: async () => void events.push("turn") });
    const write = kit.corpus.write.bind(kit.corpus);
    kit.corpus.write = async (key, text) => {
      events.push("stored");
      return write(key, text);
    };
    const questions = Array.from({ length: 400 }, (_, i) => ({
      ...question,
      uuid: `q${i}`,
      chat_messages: [{ sender: "human", text: `What is a pivot table? ${"Tell me more. ".repeat(60)}` }],
    }));
    const receipt = await kit.service.importFiles([
      browserFile("conversations.json", JSON.stringify([...questions, routine])),
    ]);
    expect(receipt.conversations).toMatchObject({ found: 401, imported: 1, belowThreshold: 400 });
    const beforeStored = events.slice(0, events.indexOf("stored"));
    expect(beforeStored.length).toBeGreaterThanOrEqual(1);
    expect(beforeStored.every((event) => event === "turn")).toBe(true);
  });

  it("accepts an export up to 100 MB outside the shell and refuses a larger one with the split advice", async () => {
    const kit = importKit();
    const receipt = await kit.service.importFiles([
      browserFile("conversations.json", "[]", 30 * 1024 * 1024),
      browserFile("huge.conversations.json", "[]", 101 * 1024 * 1024),
      browserFile("big.txt", "x", 26 * 1024 * 1024),
    ]);
    expect(receipt.skipped.map((s) => s.reason)).toEqual([
      "no extractable text",
      "chat export exceeds the 100 MB cap — split the export, or import the conversations folder instead",
      "file exceeds the 25 MB cap",
    ]);
  });
});

describe("recorded macros as evidence", () => {
  it("links an open candidate whose evidence names a recording, as walked with a stored plan", async () => {
    const recorded = recording("r1", "Open portal");
    const stored: unknown[] = [];
    const kit = importKit({
      macros: { loadAll: () => [recorded], importRead: () => ({ ok: true, count: 1 }) },
      history: { list: () => [], upsertMacroPlan: (plan) => (stored.push(plan), { id: "hist_1" }) },
    });
    await kit.service.syncUsageCollection();
    const [document] = kit.documents();
    kit.candidates.push(
      {
        id: "c1",
        title: "Portal check",
        goalText: "Check the portal",
        readiness: "ready_to_walk",
        evidence: [{ documentId: document.id }],
      },
      { id: "c2", title: "Gone", goalText: "x", readiness: "dismissed", evidence: [{ documentId: document.id }] },
      {
        id: "c3",
        title: "Sample",
        goalText: "x",
        readiness: "needs_binding",
        sample: true,
        evidence: [{ documentId: document.id }],
      },
    );
    expect(await kit.service.linkRecordingCandidates()).toBe(1);
    expect(kit.walked).toEqual([["c1", "r1", (stored[0] as { id: string }).id, "hist_1"]]);
    expect((stored[0] as { metadata: Record<string, unknown> }).metadata).toMatchObject({
      tailorCandidateId: "c1",
      source: "tailor",
    });
    expect(kit.orgModel.getState().timeline.at(-1)).toMatchObject({
      type: "walk",
      outcome: "success",
      note: 'Portal check: linked to the recorded macro "Open portal" — already demonstrated',
    });
  });
});

describe("linking candidates to recordings, a turn of the page after each link", () => {
  it("links each candidate once however two runs interleave, and not one dismissed during a turn", async () => {
    const recorded = recording("r1", "Open portal");
    let listed: LinkableCandidate[] = [];
    const walked: string[] = [];
    let turns = 0;
    const kit = importKit({
      macros: { loadAll: () => [recorded], importRead: () => ({ ok: true, count: 1 }) },
      candidates: {
        list: () => listed,
        // As the candidate service does: a change answers a new list of new records.
        markWalked: (id, recordingId) => {
          walked.push(id);
          listed = listed.map((c) => (c.id === id ? { ...c, readiness: "walked", recordingId } : c));
        },
        clear: async () => undefined,
      },
      yieldToPage: async () => {
        turns += 1;
        if (turns === 1) listed = listed.map((c) => (c.id === "c4" ? { ...c, readiness: "dismissed" } : c));
      },
    });
    await kit.service.syncUsageCollection();
    const [document] = kit.documents();
    turns = 0;
    listed = ["c1", "c2", "c3", "c4"].map((id) => ({
      id,
      title: id,
      goalText: "Check the portal",
      readiness: "ready_to_walk",
      evidence: [{ documentId: document.id }],
    }));
    const counts = await Promise.all([kit.service.linkRecordingCandidates(), kit.service.linkRecordingCandidates()]);
    expect(counts[0] + counts[1]).toBe(3);
    expect([...walked].sort()).toEqual(["c1", "c2", "c3"]);
    expect(turns).toBe(3);
    expect(kit.orgModel.getState().timeline.filter((event) => event.type === "walk")).toHaveLength(3);
  });
});

describe("watched folders", () => {
  it("rescans on focus only when the interval has passed and never while the engine works", async () => {
    let busy = true;
    const kit = importKit({ engineBusy: () => busy });
    kit.native.write("/w/a.txt", "watched text");
    await kit.service.importPaths(["/w"]);
    const [collection] = kit.orgModel.getState().collections;
    kit.service.updateCollection(collection.id, { watch: true });
    kit.native.write("/w/b.txt", "new text");
    kit.advance(31 * 60_000);
    await kit.service.rescanWatchedFolders("focus");
    expect(kit.documents()).toHaveLength(1);
    busy = false;
    await kit.service.rescanWatchedFolders("focus");
    expect(kit.documents().map((d) => [d.name, d.sourceKind])).toEqual([
      ["a.txt", "folder"],
      ["b.txt", "watched_folder"],
    ]);
    kit.native.write("/w/c.txt", "later text");
    kit.advance(60_000);
    await kit.service.rescanWatchedFolders("focus");
    expect(kit.documents()).toHaveLength(2);
  });

  it("reports an archive that is gone and marks its documents stale", async () => {
    const kit = importKit();
    kit.native.write("/in/old.zip", "PK", 500);
    kit.native.archives.set("/in/old.zip", { files: [{ name: "a.txt", text: "archived notes" }] });
    await kit.service.importPaths(["/in/old.zip"]);
    kit.native.remove("/in/old.zip");
    const [collection] = kit.orgModel.getState().collections;
    const receipt = await kit.service.resync(collection.id);
    expect(receipt?.skipped).toEqual([{ path: "/in/old.zip", reason: "archive no longer exists" }]);
    expect(receipt?.stale).toBe(1);
  });
});
