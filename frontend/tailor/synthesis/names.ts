// The normal forms synthesis compares by: names, system names, quotes and their search form.

export const QUOTE_LIMIT = 240;

/** Lower case, a leading article removed, every run outside a-z and 0-9 one blank, trimmed. */
export function normaliseName(name: string): string {
  return name
    .toLowerCase()
    .replace(/^\s*(?:the|a|an)\s+/, "")
    .replace(/[^a-z0-9]+/g, " ")
    .trim();
}

/** Like a name, without a web scheme, a leading www label or a ".exe"/".com"-like ending. */
export function normaliseSystemName(name: string): string {
  return name
    .toLowerCase()
    .trim()
    .replace(/^[a-z][a-z0-9+.-]{0,15}:\/\//, "")
    .replace(/^www\./, "")
    .replace(/\.(?:exe|com|io|net|org|co)\b[\s\S]*$/, "")
    .replace(/[^a-z0-9]+/g, " ")
    .trim();
}

/** White space collapsed, trimmed, at most 240 characters. */
export function quoteForm(text: string): string {
  return text.replace(/\s+/g, " ").trim().slice(0, QUOTE_LIMIT);
}

/** The form quotes are searched in: lower case, straight quotes, white space collapsed. */
export function quoteSearchForm(text: string): string {
  return text
    .toLowerCase()
    .replace(/[\u2018\u2019\u201a\u201b]/g, "'")
    .replace(/[\u201c\u201d\u201e\u201f]/g, '"')
    .replace(/\s+/g, " ")
    .trim();
}

/** The text in lower case with every position kept (characters whose lower case is longer stay). */
export function lowerKeepingOffsets(text: string): string {
  const lower = text.toLowerCase();
  if (lower.length === text.length) return lower;
  return text.replace(/[^\0-\x7f]/g, (c) => {
    const l = c.toLowerCase();
    return l.length === c.length ? l : c;
  });
}

const isWordChar = (code: number) =>
  (code >= 48 && code <= 57) || (code >= 65 && code <= 90) || (code >= 97 && code <= 122) || code > 127;

/** Whether the characters just before and after [at, at + length) are no letters or digits. */
export function standsAlone(text: string, at: number, length: number): boolean {
  const before = at > 0 ? text.charCodeAt(at - 1) : 32;
  const after = at + length < text.length ? text.charCodeAt(at + length) : 32;
  return !isWordChar(before) && !isWordChar(after);
}
