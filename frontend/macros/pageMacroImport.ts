// The import read the page uses: in the bundled macro import worker, on this thread where none starts.

import { readImportFileHere } from "./macroImportRead";
import { workerMacroImport } from "./workerMacroImport";

export const readMacroImport = workerMacroImport({
  makeWorker: () => new Worker(new URL("./macroImport.worker.ts", import.meta.url), { type: "module" }),
  inPage: readImportFileHere,
});
