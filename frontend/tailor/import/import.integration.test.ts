// An import through the real native door: a folder granted by a pick in the native picker, read
// by tailor_read_bytes, archives expanded by tailor_unzip, texts in the data home's corpus, the
// organisation model and the candidates in "tailor.json"; a re-import that reads nothing, a
// deleted file turning stale, a drop on the window reaching the registered handler, and a chat
// export over the read cap refused by the scan before anything reads it.

import { readMacroExport } from "./macroExportRead";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { zipSync } from "fflate";
import { PDFDocument, StandardFonts } from "pdf-lib";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { invoke, listen, loadStore, shell } from "../../shell/native";
import { useCmdhost } from "../../testing/cmdhostSession";
import { MemoryStorage } from "../../testing/fakeNative";
import { loadNodePdfEngine } from "../../testing/nodePdfEngine";
import { tailorAnalysisLoader } from "../analysis/analysisLoader";
import { CANDIDATES_KEY, MissionCandidateService } from "../candidates/missionCandidateService";
import * as extraction from "../extract/extractText";
import { ORG_MODEL_KEY, OrgModelService, TAILOR_STORE_FILE } from "../orgModel/orgModelService";
import { createTailorNative } from "../native/tailorNative";
import { createCorpusStore } from "./corpusStore";
import { TailorImportService } from "./tailorImportService";
import { settlingTimers } from "../../testing/clearableTimers";

const enc = (text: string) => new TextEncoder().encode(text);
const APP = "com.corvanthe.halyx";

async function pdfBytes(): Promise<Uint8Array> {
  const doc = await PDFDocument.create();
  const font = await doc.embedFont(StandardFonts.Helvetica);
  doc.addPage([400, 200]).drawText("Quarterly close checklist", { x: 20, y: 150, size: 12, font });
  return doc.save();
}

const docx = (paragraphs: string[]) =>
  zipSync({
    "word/document.xml": enc(
      `<w:document xmlns:w="w"><w:body>${paragraphs.map((p) => `<w:p><w:r><w:t>${p}</w:t></w:r></w:p>`).join("")}</w:body></w:document>`,
    ),
  });

describe("a Tailor import on the command host", () => {
  const door = useCmdhost();
  let folder: string;
  const calls: string[] = [];
  const timers = settlingTimers();
  let service: TailorImportService;
  let orgModel: OrgModelService;
  let candidates: MissionCandidateService;

  beforeAll(async () => {
    folder = mkdtempSync(join(tmpdir(), "halyx-tailor-import-"));
    const docs = join(folder, "docs");
    mkdirSync(docs);
    writeFileSync(
      join(docs, "close.docx"),
      docx(["Month-end close", "1. Export the ledger from NetSuite", "2. Reconcile in Excel", "3. Email the report"]),
    );
    writeFileSync(join(docs, "plan.pdf"), await pdfBytes());
    writeFileSync(join(docs, "creds.txt"), "Portal access for the team: password = hunter22");
    const deep = zipSync({ "deepest.txt": enc("three levels down") });
    const inner = zipSync({ "inner.md": enc("# Inner runbook\nCheck the queue every morning."), "deep.zip": deep });
    writeFileSync(join(docs, "bundle.zip"), zipSync({ "top.txt": enc("top of the bundle"), "docs.zip": inner }));
    const native = createTailorNative({
      isShell: () => true,
      invoke: (cmd, args) => (calls.push(cmd), invoke(cmd, args)),
      listen,
      open: (target) => shell.open(target),
    });
    const storage = new MemoryStorage();
    const openStore = () => loadStore(TAILOR_STORE_FILE, { autoSave: true });
    orgModel = new OrgModelService({ storage: () => storage, openStore, now: Date.now, timers });
    candidates = new MissionCandidateService({
      storage: () => storage,
      openStore,
      now: Date.now,
      timers,
      orgModel,
      verificationPolicy: () => "standard",
    });
    const corpus = createCorpusStore({ native });
    const analysis = tailorAnalysisLoader({
      orgModel,
      candidates,
      corpus,
      world: () => ({ entities: [] }) as never,
      llm: { generateContent: async () => "{}", resolveModelForTask: () => "local-test" },
      settings: () => ({}),
      now: Date.now,
      yieldToPage: async () => undefined,
    });
    service = new TailorImportService({
      native,
      corpus,
      orgModel,
      analysis,
      candidates,
      loadTextExtraction: async () => ({
        ...extraction,
        extractText: (bytes, ext) => extraction.extractText(bytes, ext, { loadPdfEngine: loadNodePdfEngine }),
      }),
      knownSystems: () => [],
      macros: { loadAll: () => [], importRead: () => ({ ok: false, error: "none" }) },
      readMacroExport: async (bytes) => readMacroExport(extraction.decodeText(bytes)),
      journal: { list: () => [], record: () => undefined, subscribe: () => () => undefined },
      history: { list: () => [], upsertMacroPlan: () => ({ id: "h" }) },
      artifacts: { list: () => [], subscribe: () => () => undefined },
      notify: () => undefined,
      settings: () => ({}),
      saveTailorSettings: () => undefined,
      engineBusy: () => false,
      onPageActive: () => () => undefined,
      now: Date.now,
      timers,
      yieldToPage: async () => undefined,
      newId: (() => {
        let n = 0;
        return () => `d${++n}`;
      })(),
    });
    await candidates.ensureLoaded();
    service.init();
  });
  afterAll(async () => {
    service?.dispose();
    rmSync(folder, { recursive: true, force: true });
  });

  it("imports a picked folder with nested archives into the data home's corpus, redacted", async () => {
    await door.sim.picker([join(folder, "docs")]);
    const receipts: { label: string; added: number; masked: number; skipped: unknown[] }[] = [];
    const stop = service.subscribe((progress) => {
      const r = progress?.receipt;
      const collection = orgModel.getState().collections.find((c) => c.id === progress?.collectionId);
      if (r && !progress.running && collection)
        receipts.push({ label: collection.label, added: r.added, masked: r.maskedSecrets, skipped: r.skipped });
    });
    const last = await service.pickAndImport("folder");
    stop();

    // The folder's documents and its archive (in a collection of its own, the nested one expanded
    // once) end the drop with one receipt.
    expect(receipts).toEqual([
      {
        label: "docs",
        added: 5,
        masked: 1,
        skipped: [{ path: expect.stringMatching(/\/deep\.zip$/), reason: "nested archive (depth limit)" }],
      },
    ]);
    expect(orgModel.getState().collections.map((c) => c.label)).toEqual(["docs", "bundle.zip"]);
    expect(last?.added).toBe(5);
    const names = orgModel
      .getState()
      .documents.map((d) => d.name)
      .sort();
    expect(names).toEqual(["close.docx", "creds.txt", "inner.md", "plan.pdf", "top.txt"].sort());
    const corpusDir = join(door.dataHome, APP, "tailor", "corpus");
    const files = readdirSync(corpusDir);
    expect(files.filter((f) => f.endsWith(".txt"))).toHaveLength(5);
    expect(files.filter((f) => f.endsWith(".extract.json"))).toHaveLength(5);
    const creds = orgModel.getState().documents.find((d) => d.name === "creds.txt")!;
    const stored = readFileSync(join(corpusDir, `doc_${creds.id}.txt`), "utf8");
    expect(stored).toContain("[REDACTED");
    expect(stored).not.toContain("hunter22");
    const close = orgModel.getState().documents.find((d) => d.name === "close.docx")!;
    expect(close.extraction).toMatchObject({ method: "ooxml", chars: expect.any(Number) });
  });

  it("reads no bytes when the folder is imported again", async () => {
    calls.length = 0;
    const receipt = await service.importPaths([join(folder, "docs")]);
    expect(calls.filter((c) => c === "tailor_read_bytes")).toEqual([]);
    expect(receipt).toMatchObject({ added: 0, changed: 0, stale: 0 });
  });

  it("turns a deleted file stale on resync", async () => {
    rmSync(join(folder, "docs", "plan.pdf"));
    const collection = orgModel.getState().collections.find((c) => c.kind === "folder")!;
    const receipt = await service.resync(collection.id);
    expect(receipt?.stale).toBe(1);
    expect(orgModel.getState().documents.find((d) => d.name === "plan.pdf")?.status).toBe("stale");
  });

  it("keeps the organisation model and the candidates in tailor.json", async () => {
    await orgModel.flushSave();
    await candidates.flushSave();
    const file = JSON.parse(readFileSync(join(door.dataHome, APP, TAILOR_STORE_FILE), "utf8"));
    expect(Object.keys(file).sort()).toEqual([CANDIDATES_KEY, ORG_MODEL_KEY].sort());
    expect(file[ORG_MODEL_KEY].documents).toHaveLength(5);
  });

  it("refuses a 30 MiB conversations.json before reading it and keeps everything else", async () => {
    const exported = join(folder, "export");
    mkdirSync(exported);
    const big = join(exported, "conversations.json");
    const bytes = Buffer.alloc(30 * 1024 * 1024, " ");
    bytes.write('[{"title":"Weekly close","mapping":{}}', 0);
    bytes.write("]", bytes.length - 1);
    writeFileSync(big, bytes);
    writeFileSync(join(exported, "readme.txt"), "The chat export of the finance team");
    const before = orgModel.getState().documents.map((d) => [d.id, d.status, d.hash]);
    const tooLarge = { path: big, reason: "file exceeds 25 MB cap" };

    // As a picked folder, and as a picked loose file.
    for (const [mode, path, added] of [
      ["folder", exported, 1],
      ["files", big, 0],
    ] as const) {
      await door.sim.picker([path]);
      calls.length = 0;
      const receipt = await service.pickAndImport(mode);
      expect(receipt).toMatchObject({ added, changed: 0, stale: 0, skipped: [tooLarge] });
      expect(calls.filter((c) => c === "tailor_read_bytes")).toHaveLength(added);
    }
    const documents = orgModel.getState().documents;
    expect(documents.map((d) => d.name)).not.toContain("conversations.json");
    expect(documents.find((d) => d.name === "readme.txt")?.status).toBe("analyzed");
    expect(documents.slice(0, before.length).map((d) => [d.id, d.status, d.hash])).toEqual(before);
  });

  it("hands a drop on the window to the registered handler", async () => {
    const dropped = join(folder, "dropped.txt");
    writeFileSync(dropped, "dropped on the window");
    const taken = new Promise<string[]>((resolve) => service.onDropPaths(resolve));
    expect(await door.sim.drop([dropped])).toEqual({ dropped: 1 });
    expect(await taken).toEqual([dropped]);
    expect(existsSync(dropped)).toBe(true);
  });
});
