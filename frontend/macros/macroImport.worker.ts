// The macro import worker: a large file is parsed and each recording read here, so the page's
// thread only takes the recordings read, a slice at a time.

import type { MacroImportAnswer } from "./macroImportProtocol";
import { answerMacroImport } from "./macroImportAnswer";

interface WorkerScope {
  postMessage(message: MacroImportAnswer): void;
  onmessage: ((event: MessageEvent<unknown>) => void) | null;
}

const scope = self as unknown as WorkerScope;

scope.onmessage = (event) => void answerMacroImport(event.data, (answer) => scope.postMessage(answer));
