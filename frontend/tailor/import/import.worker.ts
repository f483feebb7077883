// Tailor's import worker: a JSON file is parsed and read as a macro export here, so the page
// takes only its results.

import type { ImportWorkerAnswer } from "./importWorkerProtocol";
import { answerImportWorker } from "./importWorkerAnswer";

interface WorkerScope {
  postMessage(message: ImportWorkerAnswer): void;
  onmessage: ((event: MessageEvent<unknown>) => void) | null;
}

const scope = self as unknown as WorkerScope;

scope.onmessage = (event) => answerImportWorker(event.data, (answer) => scope.postMessage(answer));
