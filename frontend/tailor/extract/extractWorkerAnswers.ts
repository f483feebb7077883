// What the extraction worker answers to one request; the worker's entry posts it back.

import { errorText } from "../../common/errorText";
import { readExportCandidate } from "../import/exportCandidate";
import { prepassOf } from "../synthesis/prepass";
import { type ReduceInput, reduceExtracts } from "../synthesis/reduce";
import { extractText } from "./extractText";
import { redactSecrets } from "./redaction";
import type { ExtractAnswer, WorkerRequest } from "./extractWorkerProtocol";

/** The answer of a pure step, or its failure. */
function answered(id: number, step: () => ExtractAnswer): ExtractAnswer {
  try {
    return step();
  } catch (error) {
    return { id, failed: errorText(error) };
  }
}

export async function answerExtractRequest(request: WorkerRequest): Promise<ExtractAnswer> {
  const { id } = request;
  if ("reduceJson" in request)
    return answered(id, () => {
      const input = JSON.parse(request.reduceJson) as ReduceInput;
      return { id, reducedJson: JSON.stringify(reduceExtracts(input)) };
    });
  if ("redactText" in request) return answered(id, () => ({ id, redacted: redactSecrets(request.redactText) }));
  if ("prepass" in request)
    return answered(id, () => ({ id, extractJson: JSON.stringify(prepassOf(request.prepass)) }));
  const { bytes, extension, candidate } = request;
  try {
    if (!candidate) return { id, result: await extractText(bytes, extension) };
    const outcome = await readExportCandidate(bytes, extension, extractText);
    if (outcome.kind === "chat") return { id, chat: outcome.chat };
    return { id, result: outcome.result };
  } catch (error) {
    return { id, failed: errorText(error) };
  }
}
