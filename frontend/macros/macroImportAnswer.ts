// What the macro import worker does with a request: the file's text read and parsed, its
// recordings read by type and posted a slice at a time, then the counts, or why the file is
// refused. A file it cannot read goes back to the page, which reads it and says why it could not.

import { errorText } from "../common/errorText";
import { parseImportList, readImportList } from "./macroImportRead";
import {
  type MacroImportAnswer,
  MACRO_IMPORT_SLICE,
  MACRO_IMPORT_SLICE_STEPS,
  readMacroImportRequest,
} from "./macroImportProtocol";

const SLICE = { recordings: MACRO_IMPORT_SLICE, steps: MACRO_IMPORT_SLICE_STEPS };

export async function answerMacroImport(message: unknown, post: (answer: MacroImportAnswer) => void): Promise<void> {
  const request = readMacroImportRequest(message);
  if (!request) return;
  const { id } = request;
  try {
    const parsed = parseImportList(await request.file.text());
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
