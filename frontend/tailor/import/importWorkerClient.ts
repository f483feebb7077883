// Tailor's import work off the page's thread: one worker, started at first use and stopped once
// idle, reads JSON files as macro exports (parsing them and reading every recording by type); the
// page takes the results, a slice per task. A worker that
// breaks or takes longer than its deadline is stopped and fails what it was doing (a file is not
// read again on the page); the next request starts a new one. Only where no worker starts is the
// work done here.

import type { TimerApi } from "../../common/clock";
import type { MacroRecording } from "../../macros/macroRecording";
import type { MacroExportDocument, MacroExportRead } from "./macroExportRead";
import { type ImportWorkerAnswer, type ImportWorkerRequest, readImportWorkerAnswer } from "./importWorkerProtocol";

export const IMPORT_WORKER_ANSWER_MS = 60_000;
export const IMPORT_WORKER_IDLE_MS = 30_000;
export const IMPORT_WORKER_STOPPED = "the import worker stopped while reading this file";
export const IMPORT_WORKER_TIMED_OUT = `the import worker took longer than ${IMPORT_WORKER_ANSWER_MS / 1000} s`;

type Request = ImportWorkerRequest extends infer R ? (R extends unknown ? Omit<R, "id"> : never) : never;

export interface ImportWorker {
  postMessage(message: ImportWorkerRequest): void;
  terminate(): void;
  onmessage: ((event: MessageEvent<unknown>) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
}

export interface ImportWorkerDeps {
  makeWorker(): ImportWorker;
  timers: TimerApi;
  idleMs: number;
  answerMs: number;
  /** The macro export read on this thread, where no worker starts. */
  readMacroExportHere(bytes: Uint8Array): Promise<MacroExportRead | null>;
}

export interface ImportWorkerClient {
  readMacroExport(bytes: Uint8Array): Promise<MacroExportRead | null>;
}

interface Pending {
  deadline: unknown;
  /** Takes one answer; true once the request is settled. */
  take(answer: Exclude<ImportWorkerAnswer, { failed: string }>): boolean;
  reject(error: Error): void;
}

export function importWorkerClient(deps: ImportWorkerDeps): ImportWorkerClient {
  let worker: ImportWorker | null = null;
  let idle: unknown = null;
  let nextId = 1;
  const pending = new Map<number, Pending>();

  const stopWorker = () => {
    if (!worker) return;
    worker.onmessage = null;
    worker.onerror = null;
    worker.terminate();
    worker = null;
  };
  const settle = (id: number) => {
    const request = pending.get(id);
    if (request) deps.timers.clearTimeout(request.deadline);
    pending.delete(id);
    if (pending.size === 0 && worker) idle = deps.timers.setTimeout(stopWorker, deps.idleMs);
  };
  /** The worker is stopped: everything it was doing fails, `id`'s with its own reason. */
  const failAll = (reason: string, id?: number) => {
    stopWorker();
    for (const [key, request] of [...pending]) {
      settle(key);
      request.reject(new Error(key === id ? reason : IMPORT_WORKER_STOPPED));
    }
  };
  const started = (): ImportWorker => {
    if (worker) return worker;
    const made = deps.makeWorker();
    made.onmessage = (event) => {
      const answer = readImportWorkerAnswer(event.data);
      const request = answer && pending.get(answer.id);
      if (!answer || !request) return;
      if ("failed" in answer) {
        settle(answer.id);
        request.reject(new Error(answer.failed));
      } else if (request.take(answer)) settle(answer.id);
    };
    made.onerror = (event) => {
      event.preventDefault();
      failAll(IMPORT_WORKER_STOPPED);
    };
    worker = made;
    return made;
  };
  /** Sends `request`, or answers null where no worker starts. */
  const send = <T>(
    request: Request,
    take: (answer: Parameters<Pending["take"]>[0], done: (value: T) => void) => void,
  ) => {
    let reader: ImportWorker;
    try {
      reader = started();
    } catch {
      return null;
    }
    if (idle !== null) deps.timers.clearTimeout(idle);
    idle = null;
    const id = nextId++;
    return new Promise<T>((resolve, reject) => {
      const deadline = deps.timers.setTimeout(() => failAll(IMPORT_WORKER_TIMED_OUT, id), deps.answerMs);
      pending.set(id, {
        deadline,
        reject,
        take: (answer) => {
          let settled = false;
          take(answer, (value) => {
            settled = true;
            resolve(value);
          });
          return settled;
        },
      });
      reader.postMessage({ id, ...request } as ImportWorkerRequest);
    });
  };

  return {
    readMacroExport: async (bytes) => {
      const documents: MacroExportDocument[] = [];
      const recordings: MacroRecording[] = [];
      const answered = send<MacroExportRead | null>({ bytes }, (answer, done) => {
        if ("documents" in answer) documents.push(...answer.documents);
        else if ("library" in answer) recordings.push(...answer.library);
        else if ("none" in answer) done(null);
        else if ("done" in answer) {
          const { ids, count, droppedSteps, droppedRecordings, overCap, undescribed } = answer.done;
          const library = { ok: true as const, recordings, ids, count, droppedSteps, droppedRecordings };
          done({ library, documents, overCap, undescribed });
        }
      });
      return answered ?? deps.readMacroExportHere(bytes);
    },
  };
}
