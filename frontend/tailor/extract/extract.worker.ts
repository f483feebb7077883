// The text-extraction worker: the markup, table, package and e-mail readers and the export
// parsers run here, so a large or hostile document keeps this thread busy and never the page's.

import { answerExtractRequest } from "./extractWorkerAnswers";
import { type ExtractAnswer, readExtractRequest } from "./extractWorkerProtocol";

interface WorkerScope {
  postMessage(message: ExtractAnswer): void;
  onmessage: ((event: MessageEvent<unknown>) => void) | null;
}

const scope = self as unknown as WorkerScope;

scope.onmessage = (event) => {
  const request = readExtractRequest(event.data);
  if (!request) return;
  void answerExtractRequest(request).then((answer) => scope.postMessage(answer));
};
