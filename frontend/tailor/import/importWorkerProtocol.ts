// The messages between the page and Tailor's import worker. For a macro export the page sends a
// JSON file's bytes; the worker answers "none" when they are no macro export, or the export read by
// type: the documents a slice at a time, the recordings the library can keep a slice at a time,
// then the counts. The page reads each answer as untrusted shape.

import type { MacroRecording } from "../../macros/macroRecording";
import { isFiniteNumber, isPlainObject } from "../../plan/planTypes";
import type { MacroExportDocument } from "./macroExportRead";

/** Documents per message, so the page takes a large export in tasks of its own. */
export const MACRO_EXPORT_DOCUMENT_SLICE = 200;

export interface MacroExportRequest {
  id: number;
  bytes: Uint8Array;
}

export type ImportWorkerRequest = MacroExportRequest;

export interface MacroExportDone {
  ids: string[];
  count: number;
  droppedSteps: number;
  droppedRecordings: number;
  overCap: number;
  undescribed: number;
}

export type ImportWorkerAnswer =
  | { id: number; none: true }
  | { id: number; documents: MacroExportDocument[] }
  | { id: number; library: MacroRecording[] }
  | { id: number; done: MacroExportDone }
  | { id: number; failed: string };

const isCount = (value: unknown): value is number => Number.isSafeInteger(value) && (value as number) >= 0;
const isText = (value: unknown): value is string => typeof value === "string";

export function readImportWorkerRequest(value: unknown): ImportWorkerRequest | null {
  if (!isPlainObject(value) || !Number.isSafeInteger(value.id)) return null;
  const id = value.id as number;
  return value.bytes instanceof Uint8Array ? { id, bytes: value.bytes } : null;
}

function isDocument(value: unknown): value is MacroExportDocument {
  return (
    isPlainObject(value) &&
    isText(value.recordingId) &&
    isFiniteNumber(value.createdAt) &&
    isText(value.title) &&
    isText(value.markdown) &&
    isCount(value.stepCount)
  );
}

function readDone(value: unknown): MacroExportDone | null {
  if (!isPlainObject(value) || !Array.isArray(value.ids) || !value.ids.every(isText)) return null;
  const { count, droppedSteps, droppedRecordings, overCap, undescribed } = value;
  if (![count, droppedSteps, droppedRecordings, overCap, undescribed].every(isCount)) return null;
  return {
    ids: value.ids as string[],
    count: count as number,
    droppedSteps: droppedSteps as number,
    droppedRecordings: droppedRecordings as number,
    overCap: overCap as number,
    undescribed: undescribed as number,
  };
}

/** The worker's answer; the recordings and documents were read by type over there. */
export function readImportWorkerAnswer(value: unknown): ImportWorkerAnswer | null {
  if (!isPlainObject(value) || !Number.isSafeInteger(value.id)) return null;
  const id = value.id as number;
  if (value.none === true) return { id, none: true };
  if (Array.isArray(value.documents) && value.documents.every(isDocument)) return { id, documents: value.documents };
  if (Array.isArray(value.library) && value.library.every(isPlainObject))
    return { id, library: value.library as unknown as MacroRecording[] };
  if (isText(value.failed)) return { id, failed: value.failed };
  const done = readDone(value.done);
  return done ? { id, done } : null;
}
