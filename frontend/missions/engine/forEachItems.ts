// The list a forEach phase iterates: lines of a capture, or the elements of a JSON array in it.

import { capturedContent } from "../../plan/capturedContent";
import { isPlainObject, type PhaseForEach, type PhaseOutput } from "../../plan/planTypes";

export const FOR_EACH_DEFAULT_MAX = 50;

export interface ForEachItem {
  text: string;
  /** String, number and boolean members of an object element, as text. */
  fields: Record<string, string>;
}

function jsonItems(text: string): ForEachItem[] {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text.trim());
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  return parsed.map((element): ForEachItem => {
    if (!isPlainObject(element))
      return { text: typeof element === "string" ? element : JSON.stringify(element), fields: {} };
    const fields: Record<string, string> = {};
    for (const [key, value] of Object.entries(element))
      if (typeof value === "string" || typeof value === "number" || typeof value === "boolean")
        fields[key] = String(value);
    return { text: JSON.stringify(element), fields };
  });
}

function lineItems(text: string): ForEachItem[] {
  return text
    .split(/\r?\n|\r/)
    .map((line) => line.trim())
    .filter((line) => line !== "")
    .map((line) => ({ text: line, fields: {} }));
}

export function forEachCap(forEach: PhaseForEach): number {
  const max = forEach.max;
  return typeof max === "number" && Number.isFinite(max) ? Math.max(0, Math.floor(max)) : FOR_EACH_DEFAULT_MAX;
}

export function forEachItems(forEach: PhaseForEach, output: PhaseOutput | undefined): ForEachItem[] {
  // The capture's content only: never a label, a verdict or a guess it also holds.
  const text = capturedContent(output);
  if (text === "") return [];
  return forEach.mode === "json" ? jsonItems(text) : lineItems(text);
}

/** The binding's capture for one item. */
export function itemOutput(phaseId: string, as: string, item: ForEachItem): PhaseOutput {
  const data = Object.keys(item.fields).length > 0 ? { ...item.fields } : { [as]: item.text };
  return {
    phaseId,
    extractedData: data,
    rawContent: item.text,
    content: item.text,
    confidence: 1,
    captureKind: "deterministic",
  };
}

export function itemPreview(text: string): string {
  return text.length > 60 ? `${text.slice(0, 60)}…` : text;
}
