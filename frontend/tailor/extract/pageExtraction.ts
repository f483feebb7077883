// The extraction chunk the page loads: everything of `extractText.ts`, with `extractText`,
// `readExportCandidate` and `redactText` run in the bundled extraction worker, so reading,
// masking and prepassing a large document or export never holds the page.

import { browserTimers } from "../../common/clock";
import { readExportCandidate as readCandidateHere } from "../import/exportCandidate";
import type { PrepassInput } from "../synthesis/prepass";
import type { ReduceInput } from "../synthesis/reduce";
import { extractText as extractHere } from "./extractText";
import { type WorkerReaders, workerExtraction } from "./workerExtraction";

export * from "./extractText";

/** The worker and its copy of the readers cost memory while they run; idle this long, it stops. */
export const EXTRACT_WORKER_IDLE_MS = 30_000;

let readers: WorkerReaders | null = null;

const started = () =>
  (readers ??= workerExtraction({
    makeWorker: () => new Worker(new URL("./extract.worker.ts", import.meta.url), { type: "module" }),
    timers: browserTimers,
    idleMs: EXTRACT_WORKER_IDLE_MS,
    inPage: (bytes, extension) => extractHere(bytes, extension),
    candidateInPage: (bytes, extension) => readCandidateHere(bytes, extension, extractHere),
  }));

export const extractText = (bytes: Uint8Array, extension: string) => started().extract(bytes, extension);

export const readExportCandidate = (bytes: Uint8Array, extension: string) => started().readCandidate(bytes, extension);

/** The organisation model's reduction, in the worker: a large corpus never holds the page. */
export const reduceInWorker = (input: ReduceInput) => started().reduce(input);

/** A document's secrets masked in the worker: a text at the cap never holds the page. */
export const redactText = (text: string) => started().redact(text);

/** The prepass of one document in the worker. */
export const prepassInWorker = (input: PrepassInput) => started().prepass(input);
