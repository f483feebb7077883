// The messages between the page and the macro import worker. The page sends the file itself (its
// text is read over there, so the page never decodes nor copies it); the
// worker answers with the recordings that can stay in the library in slices, then the counts and
// the ids of every recording read, or why the file is refused.
// Recordings and counts are checked for shape only: the worker read them by type from the file.

import { isPlainObject } from "../plan/planTypes";
import type { MacroRecording } from "./macroRecording";

/**
 * Recordings per message: the page takes each slice in a task of its own and yields between them.
 * A slice also closes before it passes 2,000 steps, so a file of few long recordings is not taken
 * in one piece.
 */
export const MACRO_IMPORT_SLICE = 50;
export const MACRO_IMPORT_SLICE_STEPS = 2_000;

export interface MacroImportDone {
  droppedSteps: number;
  droppedRecordings: number;
  /** Recordings read. */
  count: number;
  /** The id of every recording read. */
  ids: string[];
}

export interface MacroImportRequest {
  id: number;
  file: Blob;
}

export type MacroImportAnswer =
  | { id: number; slice: MacroRecording[] }
  | { id: number; done: MacroImportDone }
  | { id: number; refused: string }
  /** The read broke over there; the page reads the file itself. */
  | { id: number; failed: string };

const isCount = (value: unknown): value is number => Number.isSafeInteger(value) && (value as number) >= 0;

export function readMacroImportRequest(value: unknown): MacroImportRequest | null {
  if (!isPlainObject(value) || !Number.isSafeInteger(value.id) || !(value.file instanceof Blob)) return null;
  return { id: value.id as number, file: value.file };
}

/** The worker's answer; the recordings of a slice were read by type over there. */
export function readMacroImportAnswer(value: unknown): MacroImportAnswer | null {
  if (!isPlainObject(value) || !Number.isSafeInteger(value.id)) return null;
  const id = value.id as number;
  if (Array.isArray(value.slice) && value.slice.every(isPlainObject))
    return { id, slice: value.slice as unknown as MacroRecording[] };
  if (typeof value.refused === "string") return { id, refused: value.refused };
  if (typeof value.failed === "string") return { id, failed: value.failed };
  const done = value.done;
  if (
    isPlainObject(done) &&
    isCount(done.droppedSteps) &&
    isCount(done.droppedRecordings) &&
    isCount(done.count) &&
    Array.isArray(done.ids) &&
    done.ids.every((id) => typeof id === "string")
  ) {
    const { droppedSteps, droppedRecordings, count } = done;
    return { id, done: { droppedSteps, droppedRecordings, count, ids: done.ids as string[] } };
  }
  return null;
}
