// The text-extraction worker: the markup, table, package and e-mail readers run here, so a large
// or hostile document keeps this thread busy and never the page's.

import { errorText } from "../../common/errorText";
import { extractText } from "./extractText";
import { type ExtractAnswer, readExtractRequest } from "./extractWorkerProtocol";

interface WorkerScope {
  postMessage(message: ExtractAnswer): void;
  onmessage: ((event: MessageEvent<unknown>) => void) | null;
}

const scope = self as unknown as WorkerScope;

scope.onmessage = (event) => {
  const request = readExtractRequest(event.data);
  if (!request) return;
  extractText(request.bytes, request.extension).then(
    (result) => scope.postMessage({ id: request.id, result }),
    (error: unknown) => scope.postMessage({ id: request.id, failed: errorText(error) }),
  );
};
