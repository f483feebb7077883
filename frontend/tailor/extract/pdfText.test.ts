import { readFileSync } from "node:fs";
import { PDFDocument, StandardFonts } from "pdf-lib";
import { describe, expect, it } from "vitest";
import { loadNodePdfEngine } from "../../testing/nodePdfEngine";
import { extractText } from "./extractText";

const deps = { loadPdfEngine: loadNodePdfEngine };

async function pdf(pages: string[][]): Promise<Uint8Array> {
  const doc = await PDFDocument.create();
  const font = await doc.embedFont(StandardFonts.Helvetica);
  for (const lines of pages) {
    const page = doc.addPage([400, 400]);
    lines.forEach((line, i) => page.drawText(line, { x: 20, y: 360 - i * 20, size: 12, font }));
  }
  return doc.save();
}

describe("PDF text", () => {
  it("reads pages with their markers and line ends", async () => {
    const result = await extractText(
      await pdf([["First page line one", "line two"], ["Second page text"]]),
      "pdf",
      deps,
    );
    expect(result).toMatchObject({ method: "pdf_text", detail: "2 page(s)", truncated: false });
    expect(result.text).toBe("## Page 1\nFirst page line one\nline two\n\n## Page 2\nSecond page text");
  });

  it("calls pages without text a scan", async () => {
    expect((await extractText(await pdf([[], [], []]), "pdf", deps)).error).toBe(
      "scanned PDF (no text layer) — OCR is not available yet",
    );
  });

  it("reads at most 200 pages", async () => {
    const pages = Array.from({ length: 350 }, (_, i) => [`Page number ${i + 1} of the long report`]);
    const result = await extractText(await pdf(pages), "pdf", deps);
    expect(result).toMatchObject({ method: "pdf_text", detail: "pages 1-200 of 350", truncated: true });
    expect(result.text.endsWith("Page number 200 of the long report")).toBe(true);
  });

  it.each([
    ["not a PDF", new TextEncoder().encode("hello world"), deps, "not a PDF (missing %PDF header)"],
    [
      "an encrypted PDF",
      new Uint8Array(readFileSync(new URL("./fixtures/encrypted.pdf", import.meta.url))),
      deps,
      "encrypted PDF",
    ],
    ["a broken PDF", new TextEncoder().encode("%PDF-1.4\nnothing else"), deps, /^(PDF read failed: |empty PDF)/],
    [
      "an engine that fails to load",
      new TextEncoder().encode("%PDF-1.4\n"),
      { loadPdfEngine: () => Promise.reject(new Error("chunk failed")) },
      "PDF engine unavailable (offline or blocked): chunk failed",
    ],
  ])("refuses %s", async (_name, bytes, extractDeps, error) => {
    const result = await extractText(bytes, "pdf", extractDeps);
    expect(result.method).toBe("unsupported");
    expect(result.error).toMatch(error);
  });
});
