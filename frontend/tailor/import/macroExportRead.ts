// A macro library export as Tailor takes it: its recordings read by type through the Macros
// import's own reader (a member of the wrong type takes its default, a step the replay could not
// run is left out), what joins the library, and one document per describable recording, at most
// one import's worth of files. Pure: it runs in the import worker or, where none starts, on the page.

import { isValidRecording } from "../../macros/macroRecording";
import { type MacroImportRead, libraryPick, readWholeList } from "../../macros/macroImportRead";
import { isPlainObject } from "../../plan/planTypes";
import { isDescribableRecording, macroDocument } from "../compose/macroDocument";
import { TAILOR_LIMITS } from "./importTypes";

/** One recording described for the corpus. */
export interface MacroExportDocument {
  recordingId: string;
  createdAt: number;
  title: string;
  markdown: string;
  stepCount: number;
}

export interface MacroExportRead {
  library: MacroImportRead & { ok: true };
  /** In the file's order, one per recording id. */
  documents: MacroExportDocument[];
  /** Describable recordings past the cap, not filed. */
  overCap: number;
  /** Recordings read whose description could not be made. */
  undescribed: number;
}

/** The export's list of stored values, or null when the text is no macro export. */
function macroExportList(text: string): unknown[] | null {
  const head = text.trimStart();
  if (!head.startsWith("{") && !head.startsWith("[")) return null;
  let value: unknown;
  try {
    value = JSON.parse(head);
  } catch {
    return null;
  }
  const list = Array.isArray(value) ? value : isPlainObject(value) ? value.recordings : undefined;
  if (!Array.isArray(list) || !list.some(isValidRecording)) return null;
  return list;
}

export function readMacroExportList(
  list: readonly unknown[],
  cap: number = TAILOR_LIMITS.maxFilesPerImport,
): MacroExportRead {
  const { recordings, droppedSteps, droppedRecordings } = readWholeList(list);
  const library = {
    ok: true as const,
    ...libraryPick(recordings),
    count: recordings.length,
    droppedSteps,
    droppedRecordings,
  };
  // The last copy of an id is the one the library takes; it keeps the place of the first.
  const byId = new Map(recordings.map((recording) => [recording.recordingId, recording]));
  const documents: MacroExportDocument[] = [];
  let overCap = 0;
  let undescribed = 0;
  for (const recording of byId.values()) {
    try {
      if (!isDescribableRecording(recording)) continue;
      if (documents.length >= cap) {
        overCap += 1;
        continue;
      }
      const { markdown, title, stepCount } = macroDocument(recording);
      documents.push({
        recordingId: recording.recordingId,
        createdAt: recording.createdAt,
        title,
        markdown,
        stepCount,
      });
    } catch {
      undescribed += 1;
    }
  }
  return { library, documents, overCap, undescribed };
}

/** The export read whole on this thread, or null when the text is none. */
export function readMacroExport(text: string, cap?: number): MacroExportRead | null {
  const list = macroExportList(text);
  return list ? readMacroExportList(list, cap) : null;
}
