// A file that may be a chat-history export: the export, or else its extracted text. The extraction
// worker reads these too, so a large export is decoded and parsed off the page. A macro export is
// told apart before this, by the import's own reader.

import { type ChatExport, parseChatExport } from "../compose/chatExport";
import type { ExtractionResult } from "../extract/extractText";
import { decodeText } from "../extract/textDecoding";

export type CandidateOutcome = { kind: "chat"; chat: ChatExport } | { kind: "extracted"; result: ExtractionResult };

export async function readExportCandidate(
  bytes: Uint8Array,
  extension: string,
  extract: (bytes: Uint8Array, extension: string) => Promise<ExtractionResult>,
): Promise<CandidateOutcome> {
  const chat = parseChatExport(decodeText(bytes));
  if (chat) return { kind: "chat", chat };
  return { kind: "extracted", result: await extract(bytes, extension) };
}
