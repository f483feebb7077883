// The PDF engine of the page: pdf.js from the app's own bundle, loaded as a separate chunk on
// first use with its worker, which the build emits beside it; the worker stops when idle.
// Evaluation of font programs stays off (it would compile code from the document), and the worker
// fetches nothing itself.

import workerUrl from "pdfjs-dist/build/pdf.worker.min.mjs?url";
import { browserTimers } from "../../common/clock";
import { type IdleWorkerEngine, type RunningWorker, idleWorkerEngine } from "./idleWorkerEngine";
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

// The worker and its copy of the engine cost memory while they run; a reader idle this long stops.
export const PDF_WORKER_IDLE_MS = 30_000;

async function startBundledWorker(): Promise<RunningWorker> {
  const pdfjs = await import("pdfjs-dist");
  pdfjs.GlobalWorkerOptions.workerSrc = workerUrl;
  const worker = new pdfjs.PDFWorker();
  await worker.promise;
  return { engine: pdfjsEngine(pdfjs, worker), stop: () => worker.destroy() };
}

let bundled: IdleWorkerEngine | null = null;

/** The bundled engine; its worker starts at first use, stops when idle, and a failed start is tried again. */
export async function loadBundledPdfEngine(): Promise<PdfEngine> {
  bundled ??= idleWorkerEngine(startBundledWorker, browserTimers, PDF_WORKER_IDLE_MS);
  await bundled.ready();
  return bundled;
}
