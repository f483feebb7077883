// A stored document of the organisation record, read by type: every member the Tailor views, the
// synthesis and the import read takes its type or its default; a document without an id is none.

import { numberOr, oneOf, put, textOr, unknownMembers } from "../../common/readByType";
import type { DocumentExtraction, DocumentSourceKind, DocumentStatus, TailorDocument } from "./orgModelTypes";

type Loose = Record<string, unknown>;

const isObject = (value: unknown): value is Loose =>
  typeof value === "object" && value !== null && !Array.isArray(value);

const SOURCE_KINDS: readonly DocumentSourceKind[] = [
  "file",
  "folder",
  "watched_folder",
  "zip",
  "paste",
  "note",
  "tour",
  "macro",
  "run",
  "artifact",
  "conversation",
];
const STATUSES: readonly DocumentStatus[] = ["pending", "extracted", "analyzed", "skipped", "failed", "stale"];
const EXTRACTION_MEMBERS = ["method", "chars", "truncated", "textPath", "maskedSecrets", "error", "detail"];
const DOCUMENT_MEMBERS = [
  "id",
  "collectionId",
  "name",
  "origin",
  "sourceKind",
  "ext",
  "sizeBytes",
  "hash",
  "importedAt",
  "modifiedAt",
  "extraction",
  "status",
  "recordingId",
  "prepassAt",
  "mappedAt",
  "mappedHash",
];

function readExtraction(value: unknown): DocumentExtraction {
  if (!isObject(value)) return { method: "unsupported", chars: 0, truncated: false };
  const extraction: DocumentExtraction = {
    ...unknownMembers(value, EXTRACTION_MEMBERS),
    method: textOr(value.method, "unsupported"),
    chars: numberOr(value.chars, 0),
    truncated: value.truncated === true,
  };
  put(extraction, "textPath", textOr(value.textPath, undefined));
  put(extraction, "maskedSecrets", numberOr(value.maskedSecrets, undefined));
  put(extraction, "error", textOr(value.error, undefined));
  put(extraction, "detail", textOr(value.detail, undefined));
  return extraction;
}

export function readDocument(value: unknown): TailorDocument | null {
  if (!isObject(value) || typeof value.id !== "string") return null;
  const document: TailorDocument = {
    ...(unknownMembers(value, DOCUMENT_MEMBERS) as object),
    id: value.id,
    collectionId: textOr(value.collectionId, ""),
    name: textOr(value.name, value.id),
    origin: textOr(value.origin, ""),
    sourceKind: oneOf(SOURCE_KINDS, value.sourceKind) ?? "file",
    ext: textOr(value.ext, ""),
    sizeBytes: numberOr(value.sizeBytes, 0),
    hash: textOr(value.hash, ""),
    importedAt: numberOr(value.importedAt, 0),
    modifiedAt: numberOr(value.modifiedAt, 0),
    extraction: readExtraction(value.extraction),
    status: oneOf(STATUSES, value.status) ?? "pending",
  };
  put(document, "recordingId", textOr(value.recordingId, undefined));
  put(document, "prepassAt", numberOr(value.prepassAt, undefined));
  put(document, "mappedAt", numberOr(value.mappedAt, undefined));
  put(document, "mappedHash", textOr(value.mappedHash, undefined));
  return document;
}
