// Documents read through the real native door: the folder granted by a pick in the native
// picker, the bytes by tailor_read_bytes, then extracted and redacted as an import would. And the
// organisation model on the real store plugin.

import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { zipSync } from "fflate";
import { PDFDocument, StandardFonts } from "pdf-lib";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { invoke, loadStore } from "../../shell/native";
import { useCmdhost } from "../../testing/cmdhostSession";
import { MemoryStorage } from "../../testing/fakeNative";
import { loadNodePdfEngine } from "../../testing/nodePdfEngine";
import { ORG_MODEL_KEY, OrgModelService, TAILOR_STORE_FILE, createDefaultOrgState } from "../orgModel/orgModelService";
import { extractText } from "./extractText";
import { redactSecrets } from "./redaction";

const enc = (text: string) => new TextEncoder().encode(text);

async function pdfBytes(): Promise<Uint8Array> {
  const doc = await PDFDocument.create();
  const font = await doc.embedFont(StandardFonts.Helvetica);
  doc.addPage([400, 200]).drawText("Quarterly close checklist", { x: 20, y: 150, size: 12, font });
  return doc.save();
}

const FILES: Record<string, () => Promise<Uint8Array> | Uint8Array> = {
  "close.docx": () =>
    zipSync({
      "word/document.xml": enc(
        '<w:document xmlns:w="w"><w:body><w:p><w:pPr><w:pStyle w:val="Heading1"/></w:pPr><w:r><w:t>Close</w:t></w:r></w:p>' +
          "<w:p><w:r><w:t>password: hunter22</w:t></w:r></w:p></w:body></w:document>",
      ),
    }),
  "costs.xlsx": () =>
    zipSync({
      "xl/workbook.xml": enc('<workbook><sheets><sheet name="Costs"/></sheets></workbook>'),
      "xl/sharedStrings.xml": enc("<sst><si><t>Rent</t></si></sst>"),
      "xl/worksheets/sheet1.xml": enc(
        '<worksheet><sheetData><row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1"><v>1200</v></c></row></sheetData></worksheet>',
      ),
    }),
  "plan.pdf": pdfBytes,
  "reset.eml": () =>
    enc(
      "From: it@example.com\r\nSubject: Access\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nThe new password = Tr0ub4dor&3 for the portal.\r\n",
    ),
};

describe("Tailor on the command host", () => {
  const door = useCmdhost();
  let folder: string;

  beforeAll(async () => {
    folder = mkdtempSync(join(tmpdir(), "halyx-tailor-docs-"));
    mkdirSync(join(folder, "docs"));
    for (const [name, make] of Object.entries(FILES)) writeFileSync(join(folder, "docs", name), await make());
  });
  afterAll(async () => {
    rmSync(folder, { recursive: true, force: true });
  });

  it("reads picked documents through the door, extracted and redacted", async () => {
    const docs = join(folder, "docs");
    await expect(invoke("tailor_read_bytes", { path: join(docs, "close.docx") })).rejects.toContain(
      "refusing to read a path outside the imported roots",
    );
    await door.sim.picker([docs]);
    await invoke("tailor_pick_paths", { mode: "folder" });
    const read = async (name: string) => {
      const bytes = new Uint8Array(await invoke<ArrayBuffer>("tailor_read_bytes", { path: join(docs, name) }));
      const extracted = await extractText(bytes, name.slice(name.lastIndexOf(".") + 1), {
        loadPdfEngine: loadNodePdfEngine,
      });
      return { ...extracted, ...redactSecrets(extracted.text) };
    };
    expect(await read("close.docx")).toMatchObject({
      method: "ooxml",
      text: "# Close\npassword: [REDACTED credential assignment]",
      masked: 1,
    });
    expect(await read("costs.xlsx")).toMatchObject({
      method: "ooxml",
      detail: "1 sheet(s)",
      text: "## Sheet Costs\nA1: Rent | B1: 1200",
      masked: 0,
    });
    expect(await read("plan.pdf")).toMatchObject({
      method: "pdf_text",
      detail: "1 page(s)",
      text: "## Page 1\nQuarterly close checklist",
    });
    expect(await read("reset.eml")).toMatchObject({
      method: "email",
      text: "From: it@example.com\nSubject: Access\n\nThe new password: [REDACTED credential assignment] for the portal.",
      masked: 1,
    });
  });

  it("scans a folder no deeper than the limit, the folder itself being depth 0", async () => {
    const tree = join(folder, "tree");
    // A file at every depth from 1 to 10: tree/d1.txt, tree/1/d2.txt, tree/1/2/d3.txt, …
    for (let depth = 1; depth <= 10; depth++) {
      const dir = join(tree, ...Array.from({ length: depth - 1 }, (_, i) => String(i + 1)));
      mkdirSync(dir, { recursive: true });
      writeFileSync(join(dir, `d${depth}.txt`), "x");
    }
    await door.sim.picker([tree]);
    await invoke("tailor_pick_paths", { mode: "folder" });
    const deepest = async (maxDepth?: number) => {
      const result = await invoke<{ files: { name: string }[] }>("tailor_scan_paths", { paths: [tree], maxDepth });
      return Math.max(...result.files.map((file) => Number(file.name.slice(1, -4))));
    };
    const rows: [number | undefined, number][] = [
      [1, 1],
      [2, 2],
      [5, 5],
      [undefined, 8],
      [20, 8],
    ];
    for (const [maxDepth, expected] of rows) expect(await deepest(maxDepth), `maxDepth ${maxDepth}`).toBe(expected);
  });

  it("opens a zip whose UTF-8-flagged entry name holds control characters, and sanitises that name", async () => {
    const zip = join(folder, "docs", "controls.zip");
    const bytes = zipSync({ "ctl\u0001\u001b[31mred\u202egnp.txt": enc("odd"), "ok.txt": enc("fine") }, { level: 0 });
    // fflate flags a non-ASCII name as UTF-8 in both of its records, as other writers do.
    writeFileSync(zip, bytes);
    expect(bytes[7] & 0x08).toBe(0x08);
    const result = await invoke<{ files: { name: string }[]; skipped: unknown[] }>("tailor_unzip", {
      path: zip,
      destId: "controls",
    });
    expect(result.files.map((file) => file.name)).toEqual(["ctl___31mred_gnp.txt", "ok.txt"]);
    expect(result.skipped).toEqual([]);
  });

  it("a saved change loads in a new instance over an older local-storage copy", async () => {
    const timers = {
      setTimeout: (cb: () => void, ms: number) => setTimeout(cb, ms),
      clearTimeout: clearTimeout as never,
    };
    let clock = 1_000;
    const make = (storage: MemoryStorage) =>
      new OrgModelService({
        storage: () => storage,
        openStore: () => loadStore(TAILOR_STORE_FILE, { autoSave: true }),
        now: () => clock,
        timers,
      });
    const first = make(new MemoryStorage());
    await first.ensureLoaded();
    clock = 5_000;
    first.appendTimeline({ type: "import", subjectId: "col_1", outcome: "success", note: "saved through the plugin" });
    await first.flushSave();

    const older = new MemoryStorage();
    older.setItem(ORG_MODEL_KEY, JSON.stringify({ ...createDefaultOrgState(2_000), timeline: [] }));
    const second = make(older);
    const loaded = await second.ensureLoaded();
    expect(loaded.timeline.map((event) => event.note)).toEqual(["saved through the plugin"]);
    expect(loaded.orgId).toBe(first.getState().orgId);
  });
});
