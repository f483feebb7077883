// The macro export read the page uses: in the bundled macro export worker, on this thread where none starts.

import { browserTimers } from "../../common/clock";
import { decodeText } from "../extract/textDecoding";
import { readMacroExport } from "./macroExportRead";
import { MACRO_EXPORT_ANSWER_MS, MACRO_EXPORT_WORKER_IDLE_MS, workerMacroExport } from "./workerMacroExport";

export const readMacroExportOffPage = workerMacroExport({
  makeWorker: () => new Worker(new URL("./macroExport.worker.ts", import.meta.url), { type: "module" }),
  timers: browserTimers,
  idleMs: MACRO_EXPORT_WORKER_IDLE_MS,
  answerMs: MACRO_EXPORT_ANSWER_MS,
  inPage: async (bytes) => readMacroExport(decodeText(bytes)),
});
