// The paid part of an analysis for one document: its text chunk by chunk to the planning model,
// each reply kept only where its quotes are found in the chunk. Each call is booked as the model
// service counts it; a failed call books nothing.

import { errorText } from "../../common/errorText";
import { chunkText } from "../synthesis/chunking";
import { MAP_SCHEMA, type MappedItems, mapPrompt, parseMapReply } from "../synthesis/mapPass";
import type { AnalysisModel, CancelToken } from "./analysisTypes";

/** Errors after which the document's other chunks would fail the same way. */
const STOPS_DOCUMENT = /local model|webgpu|api key/i;

export const tokensOfCall = (prompt: string, systemInstruction: string, reply: string) =>
  Math.ceil((prompt.length + systemInstruction.length + reply.length) / 4);

export interface ChunkHooks {
  cancel: CancelToken;
  /** After each chunk, with the tokens that chunk cost (0 for a failure). */
  afterChunk(tokens: number): Promise<void>;
  onFailure(error: string): void;
  onCall(): void;
}

export interface MappedDocument {
  items: Pick<MappedItems, "entities" | "processes">;
  /** Whether any chunk answered, or anything was collected. */
  answered: boolean;
}

export async function mapChunks(
  name: string,
  text: string,
  model: AnalysisModel,
  hooks: ChunkHooks,
): Promise<MappedDocument> {
  const chunks = chunkText(text);
  const items: MappedDocument["items"] = { entities: [], processes: [] };
  let answered = false;
  for (const [index, chunk] of chunks.entries()) {
    if (hooks.cancel.cancelled) break;
    const prompt = mapPrompt(name, chunk.text, index, chunks.length);
    let tokens = 0;
    let stop = false;
    try {
      const reply = await model.generateContent(prompt, "planning", { schema: MAP_SCHEMA });
      const parsed = parseMapReply(reply, chunk.text, chunk.offset);
      items.entities.push(...parsed.entities);
      items.processes.push(...parsed.processes);
      answered = true;
      tokens = tokensOfCall(prompt, "", reply);
      hooks.onCall();
    } catch (error) {
      const message = errorText(error);
      hooks.onFailure(message);
      stop = STOPS_DOCUMENT.test(message);
    }
    await hooks.afterChunk(tokens);
    if (stop) break;
  }
  return { items, answered: answered || items.entities.length > 0 || items.processes.length > 0 };
}
