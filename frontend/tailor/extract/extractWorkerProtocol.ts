// The messages between the page and the text-extraction worker. The page reads each answer as
// untrusted shape: a malformed one fails that request and the page extracts the file itself.

import type { ExtractionMethod, ExtractionResult } from "./extractText";

export interface ExtractRequest {
  id: number;
  bytes: Uint8Array;
  extension: string;
}

export type ExtractAnswer = { id: number; result: ExtractionResult } | { id: number; failed: string };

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
  const { id, bytes, extension } = data;
  if (typeof id !== "number" || !(bytes instanceof Uint8Array) || typeof extension !== "string") return null;
  return { id, bytes, extension };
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

export function readExtractAnswer(data: unknown): ExtractAnswer | null {
  if (!isRecord(data) || typeof data.id !== "number") return null;
  if (typeof data.failed === "string") return { id: data.id, failed: data.failed };
  const result = readResult(data.result);
  return result ? { id: data.id, result } : null;
}
