// The macro export worker: a JSON file Tailor imports is parsed and read as a macro export here,
// so the page only takes the documents and the few recordings the library keeps.

import type { MacroExportAnswer } from "./macroExportProtocol";
import { answerMacroExport } from "./macroExportAnswer";

interface WorkerScope {
  postMessage(message: MacroExportAnswer): void;
  onmessage: ((event: MessageEvent<unknown>) => void) | null;
}

const scope = self as unknown as WorkerScope;

scope.onmessage = (event) => answerMacroExport(event.data, (answer) => scope.postMessage(answer));
