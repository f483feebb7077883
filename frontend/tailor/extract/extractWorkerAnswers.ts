// What the extraction worker answers to one request; the worker's entry posts it back.

import { errorText } from "../../common/errorText";
import { readExportCandidate } from "../import/exportCandidate";
import { type ReduceInput, reduceExtracts } from "../synthesis/reduce";
import { extractText } from "./extractText";
import type { ExtractAnswer, WorkerRequest } from "./extractWorkerProtocol";

export async function answerExtractRequest(request: WorkerRequest): Promise<ExtractAnswer> {
  if ("reduceJson" in request) {
    try {
      const input = JSON.parse(request.reduceJson) as ReduceInput;
      return { id: request.id, reducedJson: JSON.stringify(reduceExtracts(input)) };
    } catch (error) {
      return { id: request.id, failed: errorText(error) };
    }
  }
  const { id, bytes, extension, candidate } = request;
  try {
    if (!candidate) return { id, result: await extractText(bytes, extension) };
    const outcome = await readExportCandidate(bytes, extension, candidate.macro, extractText);
    if (outcome.kind === "macro") return { id, macroExport: true };
    if (outcome.kind === "chat") return { id, chat: outcome.chat };
    return { id, result: outcome.result };
  } catch (error) {
    return { id, failed: errorText(error) };
  }
}
