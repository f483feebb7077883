// Text extraction off the page's thread: each file goes to one worker that is started at first use
// and stopped once idle. PDFs stay here (their engine runs in a worker of its own), as do formats
// that read nothing. A worker that fails, or keeps a file longer than the answer limit, is ended:
// the file it was reading fails with the reason (reading it here would hold the page as the
// worker exists to prevent), the files queued behind it go to a new worker, and so does the next
// file. A file that may be a chat export is told apart there too. A document's masking and
// prepass and the organisation model's reduction run there as well, and here should the worker
// fail them: they are no file to fail.

import type { TimerApi } from "../../common/clock";
import { errorText } from "../../common/errorText";
import type { CandidateOutcome } from "../import/exportCandidate";
import { readStoredExtract } from "../analysis/storedExtract";
import type { DocumentExtract } from "../synthesis/documentExtract";
import type { PrepassInput } from "../synthesis/prepass";
import type { ReduceInput, ReduceResult } from "../synthesis/reduce";
import { type ExtractionResult, extractionMethodFor } from "./extractText";
import type { RedactionResult } from "./redaction";
import {
  type ExtractAnswer,
  type ExtractRequest,
  type PrepassRequest,
  type RedactRequest,
  type ReduceRequest,
  type WorkerRequest,
  MALFORMED_ANSWER,
  readExtractAnswer,
  readReduced,
} from "./extractWorkerProtocol";

/** How long one answer of the worker may take before the worker is ended and the file failed. */
export const EXTRACT_ANSWER_LIMIT_MS = 60_000;

export const WORKER_FAILED = "the extraction worker stopped while reading this file";
export const WORKER_SILENT = `the extraction worker gave no answer within ${EXTRACT_ANSWER_LIMIT_MS / 1000} s`;
/** Where no worker can be made (no worker support, or its script would not load): the request fails with this. */
export const WORKER_UNAVAILABLE = "the extraction worker could not be started";

export interface ExtractWorker {
  postMessage(message: WorkerRequest): void;
  terminate(): void;
  onmessage: ((event: MessageEvent<unknown>) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
}

export interface WorkerExtractionDeps {
  makeWorker(): ExtractWorker;
  timers: TimerApi;
  idleMs: number;
  /** Extraction in this thread. */
  inPage(bytes: Uint8Array, extension: string): Promise<ExtractionResult>;
  /** A possible export read in this thread. */
  candidateInPage(bytes: Uint8Array, extension: string): Promise<CandidateOutcome>;
  /** The reduction in this thread. */
  reduceInPage(input: ReduceInput): ReduceResult;
  /** The masking of a document's secrets in this thread. */
  redactInPage(text: string): RedactionResult;
  /** The prepass of one document in this thread. */
  prepassInPage(input: PrepassInput): DocumentExtract;
}

export interface WorkerReaders {
  extract(bytes: Uint8Array, extension: string): Promise<ExtractionResult>;
  readCandidate(bytes: Uint8Array, extension: string): Promise<CandidateOutcome>;
  reduce(input: ReduceInput): Promise<ReduceResult>;
  redact(text: string): Promise<RedactionResult>;
  prepass(input: PrepassInput): Promise<DocumentExtract>;
}

type Answered = Exclude<ExtractAnswer, { failed: string }>;
type Request =
  Omit<ExtractRequest, "id"> | Omit<ReduceRequest, "id"> | Omit<RedactRequest, "id"> | Omit<PrepassRequest, "id">;

interface Pending {
  request: Request;
  resolve(answer: Answered): void;
  reject(error: Error): void;
  deadline: unknown;
}

const IN_PAGE_METHODS: ReadonlySet<string> = new Set(["pdf_text", "unsupported"]);

export function workerExtraction(deps: WorkerExtractionDeps): WorkerReaders {
  let worker: ExtractWorker | null = null;
  let nextId = 1;
  let idle: unknown = null;
  // In the order posted: the worker reads one file at a time, so the oldest is the one it holds.
  const pending = new Map<number, Pending>();

  const stop = () => {
    worker?.terminate();
    worker = null;
  };
  const stopWhenIdle = () => {
    if (idle !== null) deps.timers.clearTimeout(idle);
    idle = null;
    if (pending.size === 0 && worker) idle = deps.timers.setTimeout(stop, deps.idleMs);
  };
  const settle = (id: number): Pending | undefined => {
    const request = pending.get(id);
    if (!request) return undefined;
    pending.delete(id);
    deps.timers.clearTimeout(request.deadline);
    return request;
  };
  /** Ends the worker: the request it held fails with the reason, the rest go to a new worker. */
  const failWorker = (held: number, reason: string) => {
    stop();
    settle(held)?.reject(new Error(reason));
    const queued = [...pending.entries()];
    for (const [id] of queued) settle(id);
    for (const [id, request] of queued) post(id, request);
    stopWhenIdle();
  };
  const started = (): ExtractWorker => {
    if (worker) return worker;
    const made = deps.makeWorker();
    made.onmessage = (event) => {
      if (made !== worker) return;
      const answer = readExtractAnswer(event.data);
      const request = answer ? settle(answer.id) : undefined;
      if (!answer || !request) return;
      if ("failed" in answer) request.reject(new Error(answer.failed));
      else request.resolve(answer);
      stopWhenIdle();
    };
    made.onerror = (event) => {
      event.preventDefault();
      if (made !== worker) return;
      const oldest = pending.keys().next();
      const detail = event.message ? `: ${event.message}` : "";
      if (oldest.done) stop();
      else failWorker(oldest.value, WORKER_FAILED + detail);
    };
    worker = made;
    return made;
  };
  // Called from a deadline and a worker's error as well as from a caller, so it never throws: a
  // request that cannot reach a worker is rejected, and no deadline is left armed for it.
  function post(id: number, entry: Omit<Pending, "deadline">) {
    if (idle !== null) deps.timers.clearTimeout(idle);
    idle = null;
    let target: ExtractWorker;
    try {
      target = started();
    } catch (error) {
      entry.reject(new Error(`${WORKER_UNAVAILABLE}: ${errorText(error)}`));
      return;
    }
    const deadline = deps.timers.setTimeout(() => failWorker(id, WORKER_SILENT), EXTRACT_ANSWER_LIMIT_MS);
    pending.set(id, { ...entry, deadline });
    try {
      target.postMessage({ id, ...entry.request });
    } catch (error) {
      settle(id)?.reject(new Error(errorText(error)));
      stopWhenIdle();
    }
  }
  const inWorker = (request: Request) =>
    new Promise<Answered>((resolve, reject) => post(nextId++, { request, resolve, reject }));
  const staysHere = (extension: string) => IN_PAGE_METHODS.has(extractionMethodFor(extension));

  /** The worker's answer as `pick` reads it; an answer of another shape fails the file. */
  const picked = async <T>(request: Request, pick: (answer: Answered) => T | null): Promise<T> => {
    const value = pick(await inWorker(request));
    if (value === null) throw new Error(MALFORMED_ANSWER);
    return value;
  };

  return {
    extract: async (bytes, extension) => {
      if (staysHere(extension)) return deps.inPage(bytes, extension);
      return picked({ bytes, extension }, (answer) => ("result" in answer ? answer.result : null));
    },
    readCandidate: async (bytes, extension) => {
      if (staysHere(extension)) return deps.candidateInPage(bytes, extension);
      const answer = await inWorker({ bytes, extension, candidate: true });
      if ("chat" in answer) return { kind: "chat", chat: answer.chat };
      if ("result" in answer) return { kind: "extracted", result: answer.result };
      throw new Error(MALFORMED_ANSWER);
    },
    reduce: (input) =>
      picked({ reduceJson: JSON.stringify(input) }, (answer) =>
        "reducedJson" in answer ? readReduced(answer.reducedJson) : null,
      ).catch(() => deps.reduceInPage(input)),
    redact: (text) =>
      picked({ redactText: text }, (answer) => ("redacted" in answer ? answer.redacted : null)).catch(() =>
        deps.redactInPage(text),
      ),
    prepass: (input) =>
      picked({ prepass: input }, (answer) =>
        "extractJson" in answer ? readStoredExtract(answer.extractJson, input.documentId, input.hash) : null,
      ).catch(() => deps.prepassInPage(input)),
  };
}
