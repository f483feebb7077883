// What the macro export worker does with a request: the bytes decoded and read as a macro export,
// then posted a slice at a time (see `macroExportProtocol.ts`).

import { errorText } from "../../common/errorText";
import { slicesOf } from "../../macros/macroImportRead";
import { MACRO_IMPORT_SLICE, MACRO_IMPORT_SLICE_STEPS } from "../../macros/macroImportProtocol";
import { decodeText } from "../extract/textDecoding";
import { readMacroExport } from "./macroExportRead";
import { type MacroExportAnswer, MACRO_EXPORT_DOCUMENT_SLICE, readMacroExportRequest } from "./macroExportProtocol";

const LIBRARY_SLICE = { recordings: MACRO_IMPORT_SLICE, steps: MACRO_IMPORT_SLICE_STEPS };

export function answerMacroExport(message: unknown, post: (answer: MacroExportAnswer) => void): void {
  const request = readMacroExportRequest(message);
  if (!request) return;
  const { id } = request;
  try {
    const read = readMacroExport(decodeText(request.bytes));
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
  } catch (error) {
    post({ id, failed: errorText(error) });
  }
}
