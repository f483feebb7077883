// What Tailor's import worker does with a request: a JSON file's bytes read as a macro export and
// posted a slice at a time (see `importWorkerProtocol.ts`).

import { errorText } from "../../common/errorText";
import { slicesOf } from "../../macros/macroImportRead";
import { MACRO_IMPORT_SLICE, MACRO_IMPORT_SLICE_STEPS } from "../../macros/macroImportProtocol";
import { decodeText } from "../extract/textDecoding";
import { readMacroExport } from "./macroExportRead";
import {
  type ImportWorkerAnswer,
  MACRO_EXPORT_DOCUMENT_SLICE,
  type MacroExportRequest,
  readImportWorkerRequest,
} from "./importWorkerProtocol";

const LIBRARY_SLICE = { recordings: MACRO_IMPORT_SLICE, steps: MACRO_IMPORT_SLICE_STEPS };

function answerMacroExport({ id, bytes }: MacroExportRequest, post: (answer: ImportWorkerAnswer) => void): void {
  const read = readMacroExport(decodeText(bytes));
  if (!read) {
    post({ id, none: true });
    return;
  }
  for (let at = 0; at < read.documents.length; at += MACRO_EXPORT_DOCUMENT_SLICE)
    post({ id, documents: read.documents.slice(at, at + MACRO_EXPORT_DOCUMENT_SLICE) });
  for (const library of slicesOf(read.library.recordings, LIBRARY_SLICE)) post({ id, library });
  const { ids, count, droppedSteps, droppedRecordings } = read.library;
  const { overCap, undescribed } = read;
  post({ id, done: { ids, count, droppedSteps, droppedRecordings, overCap, undescribed } });
}

export function answerImportWorker(message: unknown, post: (answer: ImportWorkerAnswer) => void): void {
  const request = readImportWorkerRequest(message);
  if (!request) return;
  const { id } = request;
  try {
    answerMacroExport(request, post);
  } catch (error) {
    post({ id, failed: errorText(error) });
  }
}
