// The import worker the page uses: the bundled one, its work done on this thread where none starts.

import { browserTimers } from "../../common/clock";
import { decodeText } from "../extract/textDecoding";
import { readMacroExport } from "./macroExportRead";
import { IMPORT_WORKER_ANSWER_MS, IMPORT_WORKER_IDLE_MS, importWorkerClient } from "./importWorkerClient";

export const importWorker = importWorkerClient({
  makeWorker: () => new Worker(new URL("./import.worker.ts", import.meta.url), { type: "module" }),
  timers: browserTimers,
  idleMs: IMPORT_WORKER_IDLE_MS,
  answerMs: IMPORT_WORKER_ANSWER_MS,
  readMacroExportHere: async (bytes) => readMacroExport(decodeText(bytes)),
});
