// Secrets that are a fixed start and runs of token characters, found by scanning each run once.
// A pattern with an unbounded run (`[A-Za-z0-9_-]{16,}`) keeps a backtracking entry per character
// in some engines, so megabytes of one run overflow the stack; here a run is read by a loop, and a
// start whose runs fall short is given up at once (the runs it read are as short for any later
// start inside them).

/** ASCII characters by class, as a table: a token is never anything else. */
export function charClass(ranges: string): Uint8Array {
  const table = new Uint8Array(128);
  for (let i = 0; i < ranges.length; i++) {
    const first = ranges.charCodeAt(i);
    if (ranges[i + 1] === "-" && i + 2 < ranges.length) {
      for (let code = first; code <= ranges.charCodeAt(i + 2); code++) table[code] = 1;
      i += 2;
    } else table[first] = 1;
  }
  return table;
}

/** Where the run of the class's characters that begins at `from` ends. */
export function runEnd(text: string, from: number, chars: Uint8Array): number {
  let at = from;
  while (at < text.length) {
    const code = text.charCodeAt(at);
    if (code >= 128 || chars[code] === 0) break;
    at++;
  }
  return at;
}

export interface TokenShape {
  /** Where a token may begin: a global pattern of bounded length. */
  start: RegExp;
  /** The runs after the start, each at least `min` characters long, `separator` between two. */
  runs: readonly { chars: Uint8Array; min: number }[];
  separator?: string;
}

/** Where the token that `start` began at `from` ends, or -1 when its runs fall short. */
function tokenEnd(text: string, from: number, { runs, separator }: TokenShape): number {
  let at = from;
  for (let i = 0; i < runs.length; i++) {
    if (i > 0) {
      if (!separator || !text.startsWith(separator, at)) return -1;
      at += separator.length;
    }
    const end = runEnd(text, at, runs[i].chars);
    if (end - at < runs[i].min) return -1;
    at = end;
  }
  return at;
}

/** The text with each token of the shape replaced. */
export function replaceTokens(text: string, shape: TokenShape, replace: (token: string) => string): string {
  const { start } = shape;
  const parts: string[] = [];
  let copied = 0;
  start.lastIndex = 0;
  for (let match = start.exec(text); match; match = start.exec(text)) {
    const end = tokenEnd(text, match.index + match[0].length, shape);
    if (end < 0) {
      start.lastIndex = match.index + 1;
      continue;
    }
    parts.push(text.slice(copied, match.index), replace(text.slice(match.index, end)));
    copied = end;
    start.lastIndex = end;
  }
  if (copied === 0) return text;
  parts.push(text.slice(copied));
  return parts.join("");
}
