// Text extraction off the page's thread: each file goes to one worker that is started at first use
// and stopped once idle. PDFs stay here (their engine runs in a worker of its own), as do formats
// that read nothing; a worker that cannot start or fails leaves its files to this thread. A file
// that may be a chat or macro export is told apart there too (a macro export the page reads
// itself), and the organisation model's reduction runs there.

import type { TimerApi } from "../../common/clock";
import type { CandidateOutcome } from "../import/exportCandidate";
import type { ReduceInput, ReduceResult } from "../synthesis/reduce";
import { type ExtractionResult, extractionMethodFor } from "./extractText";
import {
  type ExtractAnswer,
  type ExtractRequest,
  type ReduceRequest,
  type WorkerRequest,
  readExtractAnswer,
  readReduced,
} from "./extractWorkerProtocol";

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
  candidateInPage(bytes: Uint8Array, extension: string, macroCandidate: boolean): Promise<CandidateOutcome>;
  /** The reduction in this thread. */
  reduceInPage(input: ReduceInput): ReduceResult;
}

export interface WorkerReaders {
  extract(bytes: Uint8Array, extension: string): Promise<ExtractionResult>;
  readCandidate(bytes: Uint8Array, extension: string, macroCandidate: boolean): Promise<CandidateOutcome>;
  reduce(input: ReduceInput): Promise<ReduceResult>;
}

type Answered = Exclude<ExtractAnswer, { failed: string }>;

interface Pending {
  resolve(answer: Answered): void;
  reject(error: Error): void;
}

const IN_PAGE_METHODS: ReadonlySet<string> = new Set(["pdf_text", "unsupported"]);

export function workerExtraction(deps: WorkerExtractionDeps): WorkerReaders {
  let worker: ExtractWorker | null = null;
  let broken = false;
  let nextId = 1;
  let idle: unknown = null;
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
  const failAll = (error: Error) => {
    broken = true;
    stop();
    const waiting = [...pending.values()];
    pending.clear();
    for (const request of waiting) request.reject(error);
  };
  const started = (): ExtractWorker => {
    if (worker) return worker;
    const made = deps.makeWorker();
    made.onmessage = (event) => {
      const answer = readExtractAnswer(event.data);
      const request = answer && pending.get(answer.id);
      if (!answer || !request) return;
      pending.delete(answer.id);
      if ("failed" in answer) request.reject(new Error(answer.failed));
      else request.resolve(answer);
      stopWhenIdle();
    };
    made.onerror = (event) => {
      event.preventDefault();
      failAll(new Error("the extraction worker failed"));
    };
    worker = made;
    return made;
  };
  const inWorker = (request: Omit<ExtractRequest, "id"> | Omit<ReduceRequest, "id">) =>
    new Promise<Answered>((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve, reject });
      if (idle !== null) deps.timers.clearTimeout(idle);
      idle = null;
      started().postMessage({ id, ...request });
    });
  const staysHere = (extension: string) => broken || IN_PAGE_METHODS.has(extractionMethodFor(extension));

  /** The worker's answer as `pick` reads it; the page's own reading when it fails or answers otherwise. */
  const inWorkerOr = async <T>(
    request: Omit<ExtractRequest, "id"> | Omit<ReduceRequest, "id">,
    pick: (answer: Answered) => T | null,
    here: () => T | Promise<T>,
  ): Promise<T> => {
    try {
      const picked = pick(await inWorker(request));
      if (picked !== null) return picked;
    } catch {
      // read here below
    }
    return here();
  };

  return {
    extract: async (bytes, extension) => {
      const here = () => deps.inPage(bytes, extension);
      if (staysHere(extension)) return here();
      return inWorkerOr({ bytes, extension }, (answer) => ("result" in answer ? answer.result : null), here);
    },
    readCandidate: async (bytes, extension, macro) => {
      const here = () => deps.candidateInPage(bytes, extension, macro);
      if (staysHere(extension)) return here();
      return inWorkerOr<CandidateOutcome>(
        { bytes, extension, candidate: { macro } },
        (answer) =>
          "chat" in answer
            ? { kind: "chat", chat: answer.chat }
            : "result" in answer
              ? { kind: "extracted", result: answer.result }
              : null,
        here,
      );
    },
    reduce: async (input) => {
      const here = () => deps.reduceInPage(input);
      if (broken) return here();
      return inWorkerOr(
        { reduceJson: JSON.stringify(input) },
        (answer) => ("reducedJson" in answer ? readReduced(answer.reducedJson) : null),
        here,
      );
    },
  };
}
