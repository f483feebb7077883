// Number fields refuse what is no number and clamp what is: a typed text is kept only while it
// could still become a number, and the committed value is rounded to the field's step and bounded.

export interface NumberRange {
  min: number;
  max: number;
  step: number;
}

/** Whether a field may hold this text while the user types: empty, digits with one dot. */
export function acceptsNumberText(text: string): boolean {
  return /^\d*(?:\.\d*)?$/.test(text);
}

/** The value a field's text commits, or null when the text is empty or no number. */
export function clampNumberText(text: string, range: NumberRange): number | null {
  if (text.trim() === "" || !acceptsNumberText(text.trim())) return null;
  const value = Number(text);
  if (!Number.isFinite(value)) return null;
  const stepped = Math.round(value / range.step) * range.step;
  return Math.min(range.max, Math.max(range.min, Number(stepped.toFixed(6))));
}
