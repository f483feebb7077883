// What the macro import worker does with a request: the file parsed, its recordings read by type
// and posted a slice at a time, then the counts, or why the file is refused.

import { errorText } from "../common/errorText";
import { parseImportList, readImportList } from "./macroImportRead";
import {
  type MacroImportAnswer,
  MACRO_IMPORT_SLICE,
  MACRO_IMPORT_SLICE_STEPS,
  readMacroImportRequest,
} from "./macroImportProtocol";

const SLICE = { recordings: MACRO_IMPORT_SLICE, steps: MACRO_IMPORT_SLICE_STEPS };

export function answerMacroImport(message: unknown, post: (answer: MacroImportAnswer) => void): void {
  const request = readMacroImportRequest(message);
  if (!request) return;
  const { id } = request;
  try {
    const parsed = parseImportList(request.text);
    if (!parsed.ok) {
      post({ id, refused: parsed.error });
      return;
    }
    const done = readImportList(parsed.list, SLICE, (slice) => post({ id, slice }));
    post({ id, done });
  } catch (error) {
    post({ id, failed: errorText(error) });
  }
}
