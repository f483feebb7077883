import { PDFDocument, StandardFonts } from "pdf-lib";
import { bench, describe } from "vitest";
import { loadNodePdfEngine } from "../../testing/nodePdfEngine";
import { extractText } from "./extractText";

// A 200-page PDF: the extractor against a bare pdf.js loop over getTextContent.
async function pages(count: number): Promise<Uint8Array> {
  const doc = await PDFDocument.create();
  const font = await doc.embedFont(StandardFonts.Helvetica);
  for (let n = 1; n <= count; n++) {
    const page = doc.addPage([400, 600]);
    for (let line = 0; line < 25; line++)
      page.drawText(`Page ${n} line ${line}: approve the invoice and file the receipt`, {
        x: 20,
        y: 570 - line * 22,
        size: 10,
        font,
      });
  }
  return doc.save();
}

const PDF = await pages(200);
const pdfjs = await import("pdfjs-dist/legacy/build/pdf.mjs");
await loadNodePdfEngine();

describe("a 200-page PDF", () => {
  bench("extractText", async () => {
    await extractText(PDF, "pdf", { loadPdfEngine: loadNodePdfEngine });
  });
  bench("bare pdf.js getTextContent loop", async () => {
    const document = await pdfjs.getDocument({ data: PDF.slice(), isEvalSupported: false, verbosity: 0 }).promise;
    for (let n = 1; n <= document.numPages; n++) await (await document.getPage(n)).getTextContent();
    await document.destroy();
  });
});
