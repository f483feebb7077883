// Text extraction off the page's thread: each file goes to one worker that is started at first use
// and stopped once idle. PDFs stay here (their engine runs in a worker of its own), as do formats
// that read nothing; a worker that cannot start or fails leaves its files to this thread.

import type { TimerApi } from "../../common/clock";
import { type ExtractionResult, extractionMethodFor } from "./extractText";
import { type ExtractRequest, readExtractAnswer } from "./extractWorkerProtocol";

export interface ExtractWorker {
  postMessage(message: ExtractRequest): void;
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
}

interface Pending {
  resolve(result: ExtractionResult): void;
  reject(error: Error): void;
}

const IN_PAGE_METHODS: ReadonlySet<string> = new Set(["pdf_text", "unsupported"]);

export function workerExtraction(
  deps: WorkerExtractionDeps,
): (bytes: Uint8Array, extension: string) => Promise<ExtractionResult> {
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
      if ("result" in answer) request.resolve(answer.result);
      else request.reject(new Error(answer.failed));
      stopWhenIdle();
    };
    made.onerror = (event) => {
      event.preventDefault();
      failAll(new Error("the extraction worker failed"));
    };
    worker = made;
    return made;
  };
  const inWorker = (bytes: Uint8Array, extension: string) =>
    new Promise<ExtractionResult>((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve, reject });
      if (idle !== null) deps.timers.clearTimeout(idle);
      idle = null;
      started().postMessage({ id, bytes, extension });
    });

  return async (bytes, extension) => {
    if (broken || IN_PAGE_METHODS.has(extractionMethodFor(extension))) return deps.inPage(bytes, extension);
    try {
      return await inWorker(bytes, extension);
    } catch {
      return deps.inPage(bytes, extension);
    }
  };
}
