// How an import file's text is read into recordings, apart from the library it joins: the parse,
// the shape check and each record read by type. It runs in the import worker or, where no worker
// starts, on the page; both answer alike, so the library's answer to a file is one.

import { errorText } from "../common/errorText";
import { isPlainObject } from "../plan/planTypes";
import type { MacroRecording } from "./macroRecording";
import { readRecordingCounted } from "./macroRecordingRead";

export const MACRO_IMPORT_MAX_BYTES = 32 * 1024 * 1024;
export const IMPORT_TOO_LARGE = "This file is larger than 32 MiB; nothing was imported.";
export const IMPORT_INVALID_JSON = "Invalid JSON";
export const IMPORT_NOT_A_LIST = "Expected an array of recordings or { recordings: [...] }";

/** The recordings of a file, read and checked, with what was left out; or why the file is refused. */
export type MacroImportRead =
  | { ok: true; recordings: MacroRecording[]; droppedSteps: number; droppedRecordings: number }
  | { ok: false; error: string };

/** The file's list of stored recordings, or why it has none. */
export function parseImportList(text: string): { ok: true; list: unknown[] } | { ok: false; error: string } {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return { ok: false, error: IMPORT_INVALID_JSON };
  }
  const list = Array.isArray(value) ? value : isPlainObject(value) ? value.recordings : undefined;
  return Array.isArray(list) ? { ok: true, list } : { ok: false, error: IMPORT_NOT_A_LIST };
}

/** How many recordings, and how many of their steps, one slice holds at most (one may hold more steps). */
export interface ImportSliceSize {
  recordings: number;
  steps: number;
}

const WHOLE: ImportSliceSize = { recordings: Number.POSITIVE_INFINITY, steps: Number.POSITIVE_INFINITY };

/** Reads `list` by type, handing the recordings read to `onSlice` a slice at a time as they are done. */
export function readImportList(
  list: readonly unknown[],
  size: ImportSliceSize,
  onSlice: (recordings: MacroRecording[]) => void,
): { droppedSteps: number; droppedRecordings: number } {
  let droppedSteps = 0;
  let droppedRecordings = 0;
  let slice: MacroRecording[] = [];
  let steps = 0;
  for (const stored of list) {
    const entry = readRecordingCounted(stored);
    if (!entry) {
      droppedRecordings += 1;
      continue;
    }
    droppedSteps += entry.droppedSteps;
    if (slice.length > 0 && steps + entry.recording.steps.length > size.steps) {
      onSlice(slice);
      slice = [];
      steps = 0;
    }
    slice.push(entry.recording);
    steps += entry.recording.steps.length;
    if (slice.length >= size.recordings) {
      onSlice(slice);
      slice = [];
      steps = 0;
    }
  }
  if (slice.length > 0) onSlice(slice);
  return { droppedSteps, droppedRecordings };
}

/** The whole read on this thread. */
export function readImportText(text: string): MacroImportRead {
  const parsed = parseImportList(text);
  if (!parsed.ok) return parsed;
  const recordings: MacroRecording[] = [];
  const counts = readImportList(parsed.list, WHOLE, (slice) => recordings.push(...slice));
  return { ok: true, recordings, ...counts };
}

export interface ImportFile {
  size: number;
  text(): Promise<string>;
}

/** The file's text, or why nothing is imported: its size is checked before a byte of it is read. */
export async function readImportFile(
  file: ImportFile,
): Promise<{ ok: true; text: string } | { ok: false; error: string }> {
  if (!(file.size <= MACRO_IMPORT_MAX_BYTES)) return { ok: false, error: IMPORT_TOO_LARGE };
  try {
    return { ok: true, text: await file.text() };
  } catch (error) {
    return { ok: false, error: errorText(error) };
  }
}

/** A file read whole on this thread. */
export async function readImportFileHere(file: ImportFile): Promise<MacroImportRead> {
  const read = await readImportFile(file);
  return read.ok ? readImportText(read.text) : read;
}
