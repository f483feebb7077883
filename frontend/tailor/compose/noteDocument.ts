// A typed or dictated note as a source document: kept as written when it is already a list,
// otherwise numbered steps when the prose reads as a sequence, with the words as said beneath.

import { detectCadence } from "../synthesis/cadence";
import { cadenceSentence, cutText } from "./composeText";
import type { ComposedDocument } from "./composedDocument";
import { type SpokenSegment, recognizeSpokenSteps, titleFromText } from "./spokenSteps";

const TITLE_CHARS = 96;
const NOTE_TITLE_FALLBACK = "Notes told to Tailor";
const LIST_LINE = /^\s*(?:\d+[.)]|[-*•]|step\s*\d+[.:)]?)\s+\S/i;
const NUMBERED_OR_BULLET = /^\s*(?:\d+[.)]|[-*•])\s+\S/;

export function noteDocument(
  rawText: string,
  rawTitle: string | undefined,
  { segments, pausesAreBoundaries = false }: { segments?: SpokenSegment[]; pausesAreBoundaries?: boolean } = {},
): ComposedDocument {
  const text = rawText.replace(/\r\n?/g, "\n").trim();
  const title = cutText(rawTitle?.trim() || titleFromText(text, NOTE_TITLE_FALLBACK), TITLE_CHARS);
  const cadence = cadenceSentence(detectCadence(text));
  const header = [`# ${title}`, "", ...(cadence ? [cadence, ""] : [])];
  const lines = text.split("\n");
  if (lines.filter((line) => LIST_LINE.test(line)).length >= 3) {
    const stepCount = lines.filter((line) => NUMBERED_OR_BULLET.test(line)).length;
    const markdown = /^#{1,6}\s/.test(text) ? text : [...header, text].join("\n");
    return { markdown, title, stepCount };
  }
  const spoken = recognizeSpokenSteps(segments ?? [{ atMs: 0, text }], { pausesAreBoundaries });
  if (!spoken.structured) return { markdown: [...header, text].join("\n"), title, stepCount: 0 };
  const numbered = spoken.steps.map((step, index) => `${index + 1}. ${step.text}`);
  return {
    markdown: [...header, ...numbered, "", "## In your own words", "", text].join("\n"),
    title,
    stepCount: spoken.steps.length,
  };
}
