// Text extraction off the page's thread: each file goes to one worker that is started at first use
// and stopped once idle. PDFs stay here (their engine runs in a worker of its own), as do formats
// that read nothing. A document's masking and prepass and the organisation model's reduction run
// in the worker too, and never here: each is a request like a file.
//
// The page hands the worker one request at a time, so a request's answer limit runs from when the
// worker begins it, never from when it was queued behind a slow one. A worker that fails, or keeps
// a request past the limit, is ended and the request goes once to a fresh worker; failing there
// too, it fails with the reason. Nothing is then done here instead: that would hold the page as
// the worker exists to prevent.

import type { TimerApi } from "../../common/clock";
import { errorText } from "../../common/errorText";
import type { CandidateOutcome } from "../import/exportCandidate";
import { readStoredExtract } from "../analysis/storedExtract";
import type { DocumentExtract } from "../synthesis/documentExtract";
import type { PrepassInput } from "../synthesis/prepass";
import type { ReduceInput, ReduceResult } from "../synthesis/reduce";
import { reduceInputJson } from "../synthesis/reduceInputJson";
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

/** How long the worker may take over one request before it is ended. */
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
  /** Extraction in this thread, for the formats that stay here. */
  inPage(bytes: Uint8Array, extension: string): Promise<ExtractionResult>;
  /** A possible export of a format that stays here, read in this thread. */
  candidateInPage(bytes: Uint8Array, extension: string): Promise<CandidateOutcome>;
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

interface Queued {
  request: Request;
  resolve(answer: Answered): void;
  reject(error: Error): void;
  /** Already sent to a fresh worker once after its first worker failed it. */
  retried: boolean;
}

interface InFlight {
  id: number;
  entry: Queued;
  deadline: unknown;
}

const IN_PAGE_METHODS: ReadonlySet<string> = new Set(["pdf_text", "unsupported"]);

export function workerExtraction(deps: WorkerExtractionDeps): WorkerReaders {
  let worker: ExtractWorker | null = null;
  let nextId = 1;
  let idle: unknown = null;
  const queue: Queued[] = [];
  let current: InFlight | null = null;

  const stop = () => {
    worker?.terminate();
    worker = null;
  };
  const cancelIdle = () => {
    if (idle !== null) deps.timers.clearTimeout(idle);
    idle = null;
  };
  const stopWhenIdle = () => {
    cancelIdle();
    if (!current && queue.length === 0 && worker) idle = deps.timers.setTimeout(stop, deps.idleMs);
  };
  /** The request in flight, taken off it and its deadline cleared. */
  const land = (): Queued | null => {
    const held = current;
    if (!held) return null;
    current = null;
    deps.timers.clearTimeout(held.deadline);
    return held.entry;
  };
  /** Ends the worker: the request it held goes to a fresh one, or fails if it already went. */
  const failWorker = (reason: string) => {
    stop();
    const held = land();
    if (held && !held.retried) queue.unshift({ ...held, retried: true });
    else held?.reject(new Error(reason));
    dispatch();
  };
  const started = (): ExtractWorker => {
    if (worker) return worker;
    const made = deps.makeWorker();
    made.onmessage = (event) => {
      if (made !== worker) return;
      const answer = readExtractAnswer(event.data);
      if (!answer || !current || answer.id !== current.id) return;
      const entry = land();
      if ("failed" in answer) entry?.reject(new Error(answer.failed));
      else entry?.resolve(answer);
      dispatch();
    };
    made.onerror = (event) => {
      event.preventDefault();
      if (made !== worker) return;
      const detail = event.message ? `: ${event.message}` : "";
      if (current) failWorker(WORKER_FAILED + detail);
      else stop();
    };
    worker = made;
    return made;
  };
  // Called from a deadline and a worker's error as well as from a caller, so it never throws: a
  // request that cannot reach a worker is rejected, and no deadline is left armed for it.
  function dispatch() {
    while (!current && queue.length > 0) {
      const entry = queue.shift() as Queued;
      cancelIdle();
      let target: ExtractWorker;
      try {
        target = started();
      } catch (error) {
        entry.reject(new Error(`${WORKER_UNAVAILABLE}: ${errorText(error)}`));
        continue;
      }
      const id = nextId++;
      const deadline = deps.timers.setTimeout(() => failWorker(WORKER_SILENT), EXTRACT_ANSWER_LIMIT_MS);
      current = { id, entry, deadline };
      try {
        target.postMessage({ id, ...entry.request });
      } catch (error) {
        land();
        entry.reject(new Error(errorText(error)));
      }
    }
    stopWhenIdle();
  }
  const inWorker = (request: Request) =>
    new Promise<Answered>((resolve, reject) => {
      queue.push({ request, resolve, reject, retried: false });
      dispatch();
    });
  const staysHere = (extension: string) => IN_PAGE_METHODS.has(extractionMethodFor(extension));

  /** The worker's answer as `pick` reads it; an answer of another shape fails the request. */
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
      picked({ reduceJson: reduceInputJson(input) }, (answer) =>
        "reducedJson" in answer ? readReduced(answer.reducedJson) : null,
      ),
    redact: (text) => picked({ redactText: text }, (answer) => ("redacted" in answer ? answer.redacted : null)),
    prepass: (input) =>
      picked({ prepass: input }, (answer) =>
        "extractJson" in answer ? readStoredExtract(answer.extractJson, input.documentId, input.hash) : null,
      ),
  };
}
