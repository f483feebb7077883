// The messages between the page and the text-extraction worker. The page reads each answer as
// untrusted shape: a malformed one fails that request and the page extracts the file itself.

import type { ChatConversation, ChatExport, ChatTurn } from "../compose/chatExport";
import type { ExtractionMethod, ExtractionResult } from "./extractText";

export interface ExtractRequest {
  id: number;
  bytes: Uint8Array;
  extension: string;
  /** A possible chat or macro export: which one it is comes first, the text only for neither. */
  candidate?: { macro: boolean };
}

export type ExtractAnswer =
  | { id: number; result: ExtractionResult }
  | { id: number; chat: ChatExport }
  /** A macro export, which the page reads itself. */
  | { id: number; macroExport: true }
  | { id: number; failed: string };

const METHODS: ReadonlySet<string> = new Set<ExtractionMethod>([
  "native_text",
  "csv",
  "ooxml",
  "pdf_text",
  "email",
  "conversation",
  "artifact_index",
  "unsupported",
]);

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === "object" && value !== null;
const optionalText = (value: unknown) => value === undefined || typeof value === "string";

export function readExtractRequest(data: unknown): ExtractRequest | null {
  if (!isRecord(data)) return null;
  const { id, bytes, extension, candidate } = data;
  if (typeof id !== "number" || !(bytes instanceof Uint8Array) || typeof extension !== "string") return null;
  if (candidate === undefined) return { id, bytes, extension };
  if (!isRecord(candidate) || typeof candidate.macro !== "boolean") return null;
  return { id, bytes, extension, candidate: { macro: candidate.macro } };
}

const optionalNumber = (value: unknown) => value === undefined || typeof value === "number";
const textList = (value: unknown) => Array.isArray(value) && value.every((item) => typeof item === "string");
const SOURCES: ReadonlySet<unknown> = new Set(["claude", "chatgpt"]);

function isTurn(value: unknown): value is ChatTurn {
  if (!isRecord(value) || (value.role !== "user" && value.role !== "assistant")) return false;
  return (
    typeof value.text === "string" &&
    optionalNumber(value.ts) &&
    (value.attachments === undefined || textList(value.attachments))
  );
}

function isConversation(value: unknown): value is ChatConversation {
  if (!isRecord(value) || typeof value.id !== "string" || typeof value.title !== "string") return false;
  if (!SOURCES.has(value.source) || !optionalNumber(value.createdAt) || !optionalNumber(value.updatedAt)) return false;
  return Array.isArray(value.turns) && value.turns.every(isTurn);
}

function readChat(data: unknown): ChatExport | null {
  if (!isRecord(data) || !SOURCES.has(data.source) || typeof data.emptyEntries !== "number") return null;
  if (!Array.isArray(data.conversations) || !data.conversations.every(isConversation)) return null;
  return data as unknown as ChatExport;
}

function readResult(data: unknown): ExtractionResult | null {
  if (!isRecord(data)) return null;
  const { method, text, truncated, error, detail } = data;
  if (typeof method !== "string" || !METHODS.has(method) || typeof text !== "string") return null;
  if (typeof truncated !== "boolean" || !optionalText(error) || !optionalText(detail)) return null;
  return {
    method: method as ExtractionMethod,
    text,
    truncated,
    ...(error !== undefined ? { error: error as string } : {}),
    ...(detail !== undefined ? { detail: detail as string } : {}),
  };
}

export const MALFORMED_ANSWER = "the extraction worker answered out of shape";

export function readExtractAnswer(data: unknown): ExtractAnswer | null {
  if (!isRecord(data) || typeof data.id !== "number") return null;
  if (typeof data.failed === "string") return { id: data.id, failed: data.failed };
  if (data.macroExport === true) return { id: data.id, macroExport: true };
  if ("chat" in data) {
    const chat = readChat(data.chat);
    return chat ? { id: data.id, chat } : { id: data.id, failed: MALFORMED_ANSWER };
  }
  const result = readResult(data.result);
  return result ? { id: data.id, result } : { id: data.id, failed: MALFORMED_ANSWER };
}
