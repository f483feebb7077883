// Reading a JSON file as a macro export off the page's thread: one worker, started at first use and
// stopped once idle, parses the file and reads every recording by type; the page takes the
// documents and the recordings the library keeps, a slice per task. A worker that breaks or takes
// longer than its deadline is stopped and fails the file it was reading (nothing is read again on
// the page); the next file starts a new one. Only where no worker starts is the file read here.

import type { TimerApi } from "../../common/clock";
import type { MacroRecording } from "../../macros/macroRecording";
import type { MacroExportDocument, MacroExportRead } from "./macroExportRead";
import { type MacroExportRequest, readMacroExportAnswer } from "./macroExportProtocol";

export const MACRO_EXPORT_ANSWER_MS = 60_000;
export const MACRO_EXPORT_WORKER_IDLE_MS = 30_000;
export const MACRO_EXPORT_READER_STOPPED = "the macro export reader stopped while reading this file";
export const MACRO_EXPORT_READER_TIMED_OUT = `the macro export reader took longer than ${MACRO_EXPORT_ANSWER_MS / 1000} s`;

export interface MacroExportWorker {
  postMessage(message: MacroExportRequest): void;
  terminate(): void;
  onmessage: ((event: MessageEvent<unknown>) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
}

export interface WorkerMacroExportDeps {
  makeWorker(): MacroExportWorker;
  timers: TimerApi;
  idleMs: number;
  answerMs: number;
  /** The read on this thread, where no worker starts. */
  inPage(bytes: Uint8Array): Promise<MacroExportRead | null>;
}

interface Pending {
  documents: MacroExportDocument[];
  library: MacroRecording[];
  deadline: unknown;
  resolve(read: MacroExportRead | null): void;
  reject(error: Error): void;
}

export function workerMacroExport(deps: WorkerMacroExportDeps): (bytes: Uint8Array) => Promise<MacroExportRead | null> {
  let worker: MacroExportWorker | null = null;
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
  const settled = (id: number) => {
    const request = pending.get(id);
    if (request) deps.timers.clearTimeout(request.deadline);
    pending.delete(id);
    if (pending.size === 0 && worker) idle = deps.timers.setTimeout(stopWorker, deps.idleMs);
    return request;
  };
  /** The worker is stopped: every file it was reading fails, `id`'s with its own reason. */
  const failAll = (reason: string, id?: number) => {
    stopWorker();
    for (const [key, request] of [...pending]) {
      settled(key);
      request.reject(new Error(key === id ? reason : MACRO_EXPORT_READER_STOPPED));
    }
  };
  const started = (): MacroExportWorker => {
    if (worker) return worker;
    const made = deps.makeWorker();
    made.onmessage = (event) => {
      const answer = readMacroExportAnswer(event.data);
      const request = answer && pending.get(answer.id);
      if (!answer || !request) return;
      if ("documents" in answer) request.documents.push(...answer.documents);
      else if ("library" in answer) request.library.push(...answer.library);
      else if ("none" in answer) settled(answer.id)?.resolve(null);
      else if ("failed" in answer) settled(answer.id)?.reject(new Error(answer.failed));
      else {
        const { ids, count, droppedSteps, droppedRecordings, overCap, undescribed } = answer.done;
        const library = { ok: true as const, recordings: request.library, ids, count, droppedSteps, droppedRecordings };
        settled(answer.id)?.resolve({ library, documents: request.documents, overCap, undescribed });
      }
    };
    made.onerror = (event) => {
      event.preventDefault();
      failAll(MACRO_EXPORT_READER_STOPPED);
    };
    worker = made;
    return made;
  };

  return async (bytes) => {
    let reader: MacroExportWorker;
    try {
      reader = started();
    } catch {
      return deps.inPage(bytes);
    }
    if (idle !== null) deps.timers.clearTimeout(idle);
    idle = null;
    const id = nextId++;
    return new Promise<MacroExportRead | null>((resolve, reject) => {
      const deadline = deps.timers.setTimeout(() => failAll(MACRO_EXPORT_READER_TIMED_OUT, id), deps.answerMs);
      pending.set(id, { documents: [], library: [], deadline, resolve, reject });
      reader.postMessage({ id, bytes });
    });
  };
}
