// The messages between the page and the text-extraction worker. The page reads each answer as
// untrusted shape: a malformed one fails that file (or the reduction, which the page then runs).

import type { ChatConversation, ChatExport, ChatTurn } from "../compose/chatExport";
import type { PrepassInput } from "../synthesis/prepass";
import type { ReduceResult } from "../synthesis/reduce";
import type { ExtractionMethod, ExtractionResult } from "./extractText";

export interface ExtractRequest {
  id: number;
  bytes: Uint8Array;
  extension: string;
  /** A possible chat export: the export when it is one, else the extracted text. */
  candidate?: true;
}

/**
 * The organisation model's reduction, a pure function of plain records. They cross as JSON text:
 * a structured clone of thousands of small records held the page longer than the reduction.
 */
export interface ReduceRequest {
  id: number;
  /** A `ReduceInput` as JSON. */
  reduceJson: string;
}

/** A document's text, its secrets masked before it is stored. */
export interface RedactRequest {
  id: number;
  redactText: string;
}

/** The deterministic pass over one document's masked text. */
export interface PrepassRequest {
  id: number;
  prepass: PrepassInput;
}

export type WorkerRequest = ExtractRequest | ReduceRequest | RedactRequest | PrepassRequest;

export type ExtractAnswer =
  | { id: number; result: ExtractionResult }
  /** A `ReduceResult` as JSON. */
  | { id: number; reducedJson: string }
  | { id: number; redacted: { text: string; masked: number } }
  /** A `DocumentExtract` as JSON. */
  | { id: number; extractJson: string }
  | { id: number; chat: ChatExport }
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

export function readWorkerRequest(data: unknown): WorkerRequest | null {
  if (!isRecord(data) || typeof data.id !== "number") return null;
  if (typeof data.reduceJson === "string") return { id: data.id, reduceJson: data.reduceJson };
  if (typeof data.redactText === "string") return { id: data.id, redactText: data.redactText };
  if ("prepass" in data) {
    const prepass = readPrepassInput(data.prepass);
    return prepass ? { id: data.id, prepass } : null;
  }
  return readExtractRequest(data);
}

function readPrepassInput(data: unknown): PrepassInput | null {
  if (!isRecord(data)) return null;
  const { documentId, documentName, text, hash, knownSystems, now } = data;
  const texts = [documentId, documentName, text, hash];
  if (!texts.every((value) => typeof value === "string") || typeof now !== "number" || !textList(knownSystems))
    return null;
  return {
    documentId: documentId as string,
    documentName: documentName as string,
    text: text as string,
    hash: hash as string,
    knownSystems: knownSystems as string[],
    now,
  };
}

function readExtractRequest(data: unknown): ExtractRequest | null {
  if (!isRecord(data)) return null;
  const { id, bytes, extension, candidate } = data;
  if (typeof id !== "number" || !(bytes instanceof Uint8Array) || typeof extension !== "string") return null;
  if (candidate === undefined) return { id, bytes, extension };
  return candidate === true ? { id, bytes, extension, candidate } : null;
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

/** A reduction's answer, read as untrusted shape: null when it is not one. */
export function readReduced(json: string): ReduceResult | null {
  let value: unknown;
  try {
    value = JSON.parse(json);
  } catch {
    return null;
  }
  const whole =
    isRecord(value) &&
    Array.isArray(value.entities) &&
    Array.isArray(value.processes) &&
    Array.isArray(value.contradictions) &&
    typeof value.corpusHash === "string";
  return whole ? (value as unknown as ReduceResult) : null;
}

export function readExtractAnswer(data: unknown): ExtractAnswer | null {
  if (!isRecord(data) || typeof data.id !== "number") return null;
  if (typeof data.failed === "string") return { id: data.id, failed: data.failed };
  if ("reducedJson" in data)
    return typeof data.reducedJson === "string"
      ? { id: data.id, reducedJson: data.reducedJson }
      : { id: data.id, failed: MALFORMED_ANSWER };
  if ("extractJson" in data)
    return typeof data.extractJson === "string"
      ? { id: data.id, extractJson: data.extractJson }
      : { id: data.id, failed: MALFORMED_ANSWER };
  if ("redacted" in data) {
    const redacted = data.redacted;
    return isRecord(redacted) && typeof redacted.text === "string" && typeof redacted.masked === "number"
      ? { id: data.id, redacted: { text: redacted.text, masked: redacted.masked } }
      : { id: data.id, failed: MALFORMED_ANSWER };
  }
  if ("chat" in data) {
    const chat = readChat(data.chat);
    return chat ? { id: data.id, chat } : { id: data.id, failed: MALFORMED_ANSWER };
  }
  const result = readResult(data.result);
  return result ? { id: data.id, result } : { id: data.id, failed: MALFORMED_ANSWER };
}
