// Document text extraction in the real page: the extraction chunk that the build manifest names,
// loaded from the embedded assets, reads a PDF through the bundled pdf.js worker (under the page
// policy) and a deflated DOCX in its own extraction worker, through WebKitGTK's DecompressionStream.

import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { after, describe, it } from "node:test";
import {
  appBinary,
  assetManifestPath,
  embeddedAssetsTablePath,
  repoRoot,
  startApp,
} from "./harness.mjs";

const FRAME_READY =
  "return document.querySelectorAll('[role=tab]').length === 6";
const EXTRACTION_SOURCE = "tailor/extract/pageExtraction.ts";
const fromFrontend = createRequire(
  path.join(repoRoot, "frontend", "package.json"),
);

const skipAll = existsSync(appBinary) ? false : `no app binary at ${appBinary}`;

async function fixtures() {
  const { zipSync } = fromFrontend("fflate");
  const { PDFDocument, StandardFonts } = fromFrontend("pdf-lib");
  const pdf = await PDFDocument.create();
  const font = await pdf.embedFont(StandardFonts.Helvetica);
  pdf
    .addPage([400, 200])
    .drawText("Invoice approval steps", { x: 20, y: 150, size: 12, font });
  pdf.addPage([400, 200]).drawText("Second page of the procedure", {
    x: 20,
    y: 150,
    size: 12,
    font,
  });
  const word = (text, style = "") =>
    `<w:p>${style}<w:r><w:t>${text}</w:t></w:r></w:p>`;
  const docx = zipSync(
    {
      "word/document.xml": new TextEncoder().encode(
        `<w:document xmlns:w="w"><w:body>${word("Intro", '<w:pPr><w:pStyle w:val="Heading1"/></w:pPr>')}` +
          `${word("one", "<w:pPr><w:numPr/></w:pPr>")}${"<w:p/>".repeat(200)}</w:body></w:document>`,
      ),
    },
    { level: 9 },
  );
  const base64 = (bytes) => Buffer.from(bytes).toString("base64");
  return { pdf: base64(await pdf.save()), docx: base64(docx) };
}

describe("text extraction in the page", { skip: skipAll }, () => {
  const running = [];
  after(async () => {
    for (const app of running) await app.stop();
  });

  it("names the chunk and its workers in the build, all embedded", () => {
    const manifest = JSON.parse(readFileSync(assetManifestPath, "utf8"));
    const entry = manifest[EXTRACTION_SOURCE];
    assert.ok(
      entry?.isDynamicEntry,
      "the extraction module is a chunk of its own",
    );
    const worker = entry.assets.find((file) =>
      /pdf\.worker\.min-.*\.mjs$/.test(file),
    );
    assert.ok(worker, "the PDF worker is an asset of the chunk");
    const extractWorker = entry.assets.find((file) =>
      /extract\.worker-.*\.js$/.test(file),
    );
    assert.ok(extractWorker, "the extraction worker is an asset of the chunk");
    const table = readFileSync(embeddedAssetsTablePath, "utf8");
    for (const file of [entry.file, worker, extractWorker])
      assert.ok(table.includes(`"/${file}"`), `${file} is embedded`);
  });

  it("extracts a PDF and a DOCX with the bundled engines", async () => {
    const manifest = JSON.parse(readFileSync(assetManifestPath, "utf8"));
    const chunk = `/${manifest[EXTRACTION_SOURCE].file}`;
    const { pdf, docx } = await fixtures();
    const app = await startApp();
    running.push(app);
    await app.waitFor(FRAME_READY, 20000);
    const result = await app.executeAsync(
      `const [chunk, pdf, docx, done] = arguments;
       const bytes = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
       // Watch the workers started: a failing one would make the reading fall back to the page thread.
       const workers = [];
       const PageWorker = window.Worker;
       window.Worker = class extends PageWorker {
         constructor(url, options) {
           super(url, options);
           const seen = { url: String(url), errors: 0 };
           workers.push(seen);
           this.addEventListener("error", () => (seen.errors += 1));
         }
       };
       import(chunk)
         .then(async (extraction) => done({
           pdf: await extraction.extractText(bytes(pdf), "pdf"),
           docx: await extraction.extractText(bytes(docx), "docx"),
           decompression: typeof DecompressionStream,
           workers,
         }))
         .catch((error) => done({ failed: String(error) }));`,
      [chunk, pdf, docx],
      30000,
    );
    assert.equal(result.failed, undefined);
    assert.equal(result.decompression, "function");
    const worker = manifest[EXTRACTION_SOURCE].assets.find((file) =>
      file.includes("pdf.worker"),
    );
    const extractWorker = manifest[EXTRACTION_SOURCE].assets.find((file) =>
      file.includes("extract.worker"),
    );
    // pdf.js names its worker by path, the extraction chunk by the URL it resolves.
    const paths = result.workers.map(({ url, errors }) => ({
      url: new URL(url, "halyx://localhost").pathname,
      errors,
    }));
    assert.deepEqual(paths, [
      { url: `/${worker}`, errors: 0 },
      { url: `/${extractWorker}`, errors: 0 },
    ]);
    assert.deepEqual(result.pdf, {
      method: "pdf_text",
      text: "## Page 1\nInvoice approval steps\n\n## Page 2\nSecond page of the procedure",
      truncated: false,
      detail: "2 page(s)",
    });
    assert.deepEqual(result.docx, {
      method: "ooxml",
      text: "# Intro\n- one",
      truncated: false,
      detail: "docx",
    });
    assert.ok(
      !app.stderr().includes("Refused"),
      "nothing was refused by the page policy",
    );
  });
});
