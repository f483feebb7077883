// What the macro import worker does with a request: the file's text read a piece at a time and
// parsed, its recordings read by type, those that can stay in the library posted a slice at a
// time, then the counts and every id read, or why the file is refused. A file it cannot read goes back to the page, which reads it and says why it could not.

import { errorText } from "../common/errorText";
import { parseImportList, readListForLibrary, slicesOf } from "./macroImportRead";
import {
  type MacroImportAnswer,
  MACRO_IMPORT_SLICE,
  MACRO_IMPORT_SLICE_STEPS,
  readMacroImportRequest,
} from "./macroImportProtocol";

const SLICE = { recordings: MACRO_IMPORT_SLICE, steps: MACRO_IMPORT_SLICE_STEPS };

/**
 * Bytes of the file read at a time. A worker's read of a file passes through the page's thread,
 * which takes each read's bytes whole: a 30 MiB file read at once held the page about 100 ms.
 */
export const MACRO_IMPORT_READ_BYTES = 1024 * 1024;

/** The file's text as `Blob.text()` decodes it (UTF-8, a leading BOM dropped, bad bytes replaced). */
export async function readTextInPieces(file: Blob, pieceBytes = MACRO_IMPORT_READ_BYTES): Promise<string> {
  const decoder = new TextDecoder();
  const parts: string[] = [];
  for (let at = 0; at < file.size; at += pieceBytes)
    parts.push(decoder.decode(await file.slice(at, at + pieceBytes).arrayBuffer(), { stream: true }));
  parts.push(decoder.decode());
  return parts.join("");
}

export async function answerMacroImport(message: unknown, post: (answer: MacroImportAnswer) => void): Promise<void> {
  const request = readMacroImportRequest(message);
  if (!request) return;
  const { id } = request;
  try {
    const parsed = parseImportList(await readTextInPieces(request.file));
    if (!parsed.ok) {
      post({ id, refused: parsed.error });
      return;
    }
    const { recordings, ids, count, droppedSteps, droppedRecordings } = readListForLibrary(parsed.list);
    for (const slice of slicesOf(recordings, SLICE)) post({ id, slice });
    post({ id, done: { droppedSteps, droppedRecordings, count, ids } });
  } catch (error) {
    post({ id, failed: errorText(error) });
  }
}
