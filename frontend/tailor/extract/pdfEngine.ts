// The PDF engine of the page: pdf.js from the app's own bundle, loaded as a separate chunk on
// first use with its worker, which the build emits beside it. Evaluation of font programs stays
// off (it would compile code from the document), and the worker fetches nothing itself.

import workerUrl from "pdfjs-dist/build/pdf.worker.min.mjs?url";
import type { PdfDocument, PdfEngine } from "./pdfText";

type PdfJs = typeof import("pdfjs-dist");
type PdfWorker = InstanceType<PdfJs["PDFWorker"]>;

export function pdfjsEngine(pdfjs: PdfJs, worker?: PdfWorker): PdfEngine {
  return {
    open: async (bytes) =>
      (await pdfjs.getDocument({
        data: bytes,
        worker,
        isEvalSupported: false,
        useWorkerFetch: false,
        disableFontFace: true,
        disableAutoFetch: true,
        disableStream: true,
        stopAtErrors: false,
        verbosity: 0,
      }).promise) as unknown as PdfDocument,
  };
}

let bundled: Promise<PdfEngine> | null = null;

/** The bundled engine, loaded once; a failed load is tried again at the next use. */
export function loadBundledPdfEngine(): Promise<PdfEngine> {
  bundled ??= (async () => {
    const pdfjs = await import("pdfjs-dist");
    pdfjs.GlobalWorkerOptions.workerSrc = workerUrl;
    const worker = new pdfjs.PDFWorker();
    await worker.promise;
    return pdfjsEngine(pdfjs, worker);
  })().catch((error: unknown) => {
    bundled = null;
    throw error;
  });
  return bundled;
}
