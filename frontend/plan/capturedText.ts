// The value a capture holds, as loops, the vault and watches read it: the text under its own key
// where `rawContent` is a label the capture adds (the clipboard fallback, a UI context, an element
// state), and nothing at all for a model's guess or a reason nothing could be read.

import { isPlainObject, type PhaseOutput } from "./planTypes";

const NO_VALUE_KINDS: ReadonlySet<string> = new Set(["inferred", "unavailable"]);
const LABELLED_KINDS: ReadonlySet<string> = new Set(["context", "element_state"]);

export function capturedText(output: PhaseOutput | undefined, key: string): string {
  if (!output || NO_VALUE_KINDS.has(String(output.captureKind))) return "";
  const data = isPlainObject(output.extractedData) ? output.extractedData : {};
  const labelled = LABELLED_KINDS.has(String(output.captureKind));
  if (!labelled && typeof output.rawContent === "string" && output.rawContent.trim() !== "") return output.rawContent;
  const own = data[key];
  if (typeof own === "string" && own.trim() !== "") return own;
  const first = Object.values(data).find((value) => typeof value === "string" && value.trim() !== "");
  return typeof first === "string" ? first : "";
}
