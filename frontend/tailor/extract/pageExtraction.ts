// The extraction chunk the page loads: everything of `extractText.ts`, with `extractText` itself
// run in the bundled extraction worker, so reading a large document never holds the page.

import { browserTimers } from "../../common/clock";
import { extractText as extractHere } from "./extractText";
import { workerExtraction } from "./workerExtraction";

export * from "./extractText";

/** The worker and its copy of the readers cost memory while they run; idle this long, it stops. */
export const EXTRACT_WORKER_IDLE_MS = 30_000;

let extractor: ((bytes: Uint8Array, extension: string) => Promise<import("./extractText").ExtractionResult>) | null =
  null;

export function extractText(bytes: Uint8Array, extension: string) {
  extractor ??= workerExtraction({
    makeWorker: () => new Worker(new URL("./extract.worker.ts", import.meta.url), { type: "module" }),
    timers: browserTimers,
    idleMs: EXTRACT_WORKER_IDLE_MS,
    inPage: (pageBytes, pageExtension) => extractHere(pageBytes, pageExtension),
  });
  return extractor(bytes, extension);
}
