// A text pass (markup stripping, white-space normalising) run over no more of a long text than the
// cap needs. The passes are local: a pass over the first part of a text gives the first part of
// the pass over the whole, except within a few characters of where the part was cut (a run of
// blanks, a character reference). So a part whose result passes the cap by a margin gives the
// capped result of the whole, and the rest of the text is never read.

/** No extracted text is longer: a longer one is cut to it and marked truncated. */
export const MAX_EXTRACT_CHARS = 2_000_000;

/** More than the longest stretch at a part's end that can differ from the whole's pass. */
const MARGIN = 64;
/** What the first reading of a long text takes to learn how much text the pass leaves. */
const SAMPLE = 1 << 18;
/** A part is taken this much longer than the density read so far says it needs. */
const HEADROOM = 1.25;

/** Where a part may end at or before `at`: the pass must not see half of a construct there. */
export type SafeEnd = (text: string, at: number) => number;

const anywhere: SafeEnd = (_text, at) => at;

/**
 * The pass over the text, or over a first part of it whose result is longer than `limit`: either
 * way the first `limit` characters are the whole's, and a result longer than `limit` says the
 * whole's is too.
 */
export function passWithinLimit(
  text: string,
  pass: (part: string) => string,
  limit: number,
  safeEnd: SafeEnd = anywhere,
): string {
  const needed = limit + 1 + MARGIN;
  if (text.length <= 2 * needed) return pass(text);
  let density = 1;
  if (text.length > SAMPLE * 4) {
    const end = safeEnd(text, SAMPLE);
    density = Math.max(pass(text.slice(0, end)).length, 1) / Math.max(end, 1);
  }
  let take = Math.ceil((needed / density) * HEADROOM);
  for (;;) {
    if (take >= text.length) return pass(text);
    const end = safeEnd(text, take);
    const part = pass(text.slice(0, end));
    if (part.length > needed) return part.slice(0, limit + 1);
    density = Math.max(part.length, 1) / Math.max(end, 1);
    take = Math.max(take * 2, Math.ceil((needed / density) * HEADROOM));
  }
}

/** For markup: a part never ends inside a tag, so it ends before the last "<" that no ">" closes. */
export const beforeOpenTag: SafeEnd = (text, at) => {
  const open = text.lastIndexOf("<", at - 1);
  return open > text.lastIndexOf(">", at - 1) ? open : at;
};
