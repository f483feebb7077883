// A file that may be a chat-history export or a macro library export: which one it is, or else its
// extracted text. The extraction worker reads these too, so a large export is decoded and parsed
// off the page; the page reads a macro export itself, since its recordings go to the library.

import type { MacroRecording } from "../../macros/macroRecording";
import { type ChatExport, parseChatExport } from "../compose/chatExport";
import type { ExtractionResult } from "../extract/extractText";
import { decodeText } from "../extract/textDecoding";
import { parseMacroExport } from "./importRules";

export type CandidateOutcome =
  | { kind: "macro"; text: string; recordings: MacroRecording[] }
  | { kind: "chat"; chat: ChatExport }
  | { kind: "extracted"; result: ExtractionResult };

export async function readExportCandidate(
  bytes: Uint8Array,
  extension: string,
  macroCandidate: boolean,
  extract: (bytes: Uint8Array, extension: string) => Promise<ExtractionResult>,
): Promise<CandidateOutcome> {
  const text = decodeText(bytes);
  const recordings = macroCandidate ? parseMacroExport(text) : null;
  if (recordings) return { kind: "macro", text, recordings };
  const chat = parseChatExport(text);
  if (chat) return { kind: "chat", chat };
  return { kind: "extracted", result: await extract(bytes, extension) };
}
