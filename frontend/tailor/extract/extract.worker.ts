// The text-extraction worker: the markup, table, package and e-mail readers, the export parsers
// and the organisation model's reduction run here, so a large or hostile document or a large
// corpus keeps this thread busy and never the page's.

import { answerExtractRequest } from "./extractWorkerAnswers";
import { type ExtractAnswer, readWorkerRequest } from "./extractWorkerProtocol";

interface WorkerScope {
  postMessage(message: ExtractAnswer): void;
  onmessage: ((event: MessageEvent<unknown>) => void) | null;
}

const scope = self as unknown as WorkerScope;

scope.onmessage = (event) => {
  const request = readWorkerRequest(event.data);
  if (!request) return;
  void answerExtractRequest(request).then((answer) => scope.postMessage(answer));
};
