// The PDF engine for tests under Node: pdf.js's legacy build with its worker in the same thread.

import { pdfjsEngine } from "../tailor/extract/pdfEngine";
import type { PdfEngine } from "../tailor/extract/pdfText";

let engine: Promise<PdfEngine> | null = null;

export function loadNodePdfEngine(): Promise<PdfEngine> {
  engine ??= (async () => {
    const pdfjs = await import("pdfjs-dist/legacy/build/pdf.mjs");
    (globalThis as { pdfjsWorker?: unknown }).pdfjsWorker = await import("pdfjs-dist/legacy/build/pdf.worker.mjs");
    return pdfjsEngine(pdfjs as unknown as typeof import("pdfjs-dist"));
  })();
  return engine;
}
