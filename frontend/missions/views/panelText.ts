// Small text rules the mission panels share: shortening, the plural "s" and straight quotes.

/** At most n characters: a longer text keeps its first n − 1 followed by "…". */
export function shorten(text: string, n: number): string {
  return text.length <= n ? text : `${text.slice(0, n - 1)}…`;
}

/** "s" unless the count is 1. */
export const plural = (n: number) => (n === 1 ? "" : "s");

/** The text in straight double quotes. */
export const quoted = (text: string) => `"${text}"`;
