// Reading an import file off the page's thread: each import starts a worker that is handed the file
// (checked for size here first), reads its text, parses it and reads every recording, and hands the
// recordings back in slices, each taken in a task of its own so the page stays responsive. A worker
// that cannot start or breaks leaves the file to this thread, which answers the same.

import { IMPORT_TOO_LARGE, type ImportFile, MACRO_IMPORT_MAX_BYTES, type MacroImportRead } from "./macroImportRead";
import type { MacroRecording } from "./macroRecording";
import { type MacroImportRequest, readMacroImportAnswer } from "./macroImportProtocol";

export interface MacroImportWorker {
  postMessage(message: MacroImportRequest): void;
  terminate(): void;
  onmessage: ((event: MessageEvent<unknown>) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
}

export interface WorkerMacroImportDeps {
  makeWorker(): MacroImportWorker;
  /** The read on this thread. */
  inPage(file: ImportFile): Promise<MacroImportRead>;
}

export function workerMacroImport(deps: WorkerMacroImportDeps): (file: ImportFile | Blob) => Promise<MacroImportRead> {
  let nextId = 1;
  const inWorker = (file: Blob) =>
    new Promise<MacroImportRead>((resolve, reject) => {
      const worker = deps.makeWorker();
      const id = nextId++;
      const recordings: MacroRecording[] = [];
      const settle = (read: MacroImportRead | Error) => {
        worker.onmessage = null;
        worker.onerror = null;
        worker.terminate();
        if (read instanceof Error) reject(read);
        else resolve(read);
      };
      worker.onmessage = (event) => {
        const answer = readMacroImportAnswer(event.data);
        if (!answer || answer.id !== id) return;
        if ("slice" in answer) recordings.push(...answer.slice);
        else if ("done" in answer) settle({ ok: true, recordings, ...answer.done });
        else if ("refused" in answer) settle({ ok: false, error: answer.refused });
        else settle(new Error(answer.failed));
      };
      worker.onerror = (event) => {
        event.preventDefault();
        settle(new Error("the macro import worker failed"));
      };
      worker.postMessage({ id, file });
    });

  return async (file) => {
    if (!(file.size <= MACRO_IMPORT_MAX_BYTES)) return { ok: false, error: IMPORT_TOO_LARGE };
    if (!(file instanceof Blob)) return deps.inPage(file);
    try {
      return await inWorker(file);
    } catch {
      return deps.inPage(file);
    }
  };
}
