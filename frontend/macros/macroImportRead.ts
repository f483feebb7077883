// How an import file's text is read into recordings, apart from the library it joins: the parse,
// the shape check and each record read by type. It runs in the import worker or, where no worker
// starts, on the page; both answer alike, so the library's answer to a file is one.

import { errorText } from "../common/errorText";
import { isPlainObject } from "../plan/planTypes";
import { type MacroRecording, keepNewest, mergeRecordings } from "./macroRecording";
import { readRecordingCounted } from "./macroRecordingRead";

export const MACRO_IMPORT_MAX_BYTES = 32 * 1024 * 1024;
export const IMPORT_TOO_LARGE = "This file is larger than 32 MiB; nothing was imported.";
export const IMPORT_INVALID_JSON = "Invalid JSON";
export const IMPORT_NOT_A_LIST = "Expected an array of recordings or { recordings: [...] }";

/**
 * The recordings of a file, read and checked, with what was left out; or why the file is refused.
 * Only the recordings that can stay in the library travel: the newest of each id, at most the
 * library's cap. `ids` names every recording read, so one it replaces leaves the library even when
 * the file's own copy is too old to stay; `count` is how many were read.
 */
export type MacroImportRead =
  | {
      ok: true;
      recordings: MacroRecording[];
      ids: string[];
      count: number;
      droppedSteps: number;
      droppedRecordings: number;
    }
  | { ok: false; error: string };

/** What of `read` can join the library (see `MacroImportRead`). */
export function libraryPick(read: readonly MacroRecording[]): { recordings: MacroRecording[]; ids: string[] } {
  const unique = mergeRecordings([], read);
  return { recordings: keepNewest(unique), ids: unique.map((recording) => recording.recordingId) };
}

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

/** `recordings` in slices of at most `size` (one recording longer than the step bound is a slice of its own). */
export function slicesOf(recordings: readonly MacroRecording[], size: ImportSliceSize): MacroRecording[][] {
  const slices: MacroRecording[][] = [];
  let slice: MacroRecording[] = [];
  let steps = 0;
  for (const recording of recordings) {
    if (slice.length > 0 && (steps + recording.steps.length > size.steps || slice.length >= size.recordings)) {
      slices.push(slice);
      slice = [];
      steps = 0;
    }
    slice.push(recording);
    steps += recording.steps.length;
  }
  if (slice.length > 0) slices.push(slice);
  return slices;
}

/** Every recording of `list` read by type, with what was left out. */
export function readWholeList(list: readonly unknown[]): {
  recordings: MacroRecording[];
  droppedSteps: number;
  droppedRecordings: number;
} {
  const recordings: MacroRecording[] = [];
  let droppedSteps = 0;
  let droppedRecordings = 0;
  for (const stored of list) {
    const entry = readRecordingCounted(stored);
    if (!entry) {
      droppedRecordings += 1;
      continue;
    }
    droppedSteps += entry.droppedSteps;
    recordings.push(entry.recording);
  }
  return { recordings, droppedSteps, droppedRecordings };
}

/** A list read for the library. */
export function readListForLibrary(list: readonly unknown[]): MacroImportRead & { ok: true } {
  const { recordings, droppedSteps, droppedRecordings } = readWholeList(list);
  return { ok: true, ...libraryPick(recordings), count: recordings.length, droppedSteps, droppedRecordings };
}

/** The whole read on this thread. */
export function readImportText(text: string): MacroImportRead {
  const parsed = parseImportList(text);
  return parsed.ok ? readListForLibrary(parsed.list) : parsed;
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
