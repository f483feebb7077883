// Tables (CSV, TSV) as readable lines: the column names, then each row as pairs of name and cell.
// The rendering stops as soon as the text passes its limit, so its cost is bounded by the limit
// and linear in the input: a header of thousands of columns against thousands of short rows
// writes up to the limit and no further.

export const MAX_TABLE_ROWS = 5000;

export interface RenderedTable {
  text: string;
  /** Rows were left out by the row limit (the text limit is the caller's to mark). */
  truncated: boolean;
}

/**
 * The cells of one line: split at the separator outside double quotes, a doubled quote inside
 * quotes is one quote, each cell trimmed. The text between two marks is copied as one slice, and
 * the next quote and separator are searched again only once passed, so a cell of megabytes is one
 * walk rather than a character added at a time.
 */
export function splitCells(line: string, separator: string): string[] {
  const cells: string[] = [];
  const next = { '"': -1, [separator]: -1 };
  const find = (mark: string, from: number) => {
    if (next[mark] < from && next[mark] !== line.length) {
      const at = line.indexOf(mark, from);
      next[mark] = at < 0 ? line.length : at;
    }
    return next[mark];
  };
  let cell = "";
  let at = 0;
  let quoted = false;
  while (at <= line.length) {
    if (quoted) {
      const close = find('"', at);
      cell += line.slice(at, close);
      if (close >= line.length) break;
      if (line[close + 1] === '"') {
        cell += '"';
        at = close + 2;
      } else {
        quoted = false;
        at = close + 1;
      }
      continue;
    }
    const quote = find('"', at);
    const cut = find(separator, at);
    const end = Math.min(quote, cut);
    cell += line.slice(at, end);
    if (end >= line.length) break;
    if (end === quote) quoted = true;
    else {
      cells.push(cell.trim());
      cell = "";
    }
    at = end + 1;
  }
  cells.push(cell.trim());
  return cells;
}

/** The text's lines that hold more than blanks, one at a time. */
function* filledLines(text: string): Generator<string> {
  const lineEnd = /\r\n?|\n/g;
  let from = 0;
  for (;;) {
    const end = lineEnd.exec(text);
    const line = text.slice(from, end ? end.index : text.length);
    if (line.trim() !== "") yield line;
    if (!end) return;
    from = lineEnd.lastIndex;
  }
}

/** Text written piece by piece until it passes its limit. */
class LimitedText {
  private readonly parts: string[] = [];
  private length = 0;

  constructor(private readonly limit: number) {}

  get full(): boolean {
    return this.length > this.limit;
  }

  /** Adds the piece, or as much of it as passes the limit by one character; false once full. */
  add(piece: string): boolean {
    const kept = piece.length > this.limit + 1 - this.length ? piece.slice(0, this.limit + 1 - this.length) : piece;
    this.parts.push(kept);
    this.length += kept.length;
    return !this.full;
  }

  text(): string {
    return this.parts.join("");
  }
}

/**
 * The table as lines: "Columns: " and the names joined by " | ", then each of at most 5,000 rows
 * as "name: cell" pairs (a missing cell empty), then "… {n} more rows" when more were left out.
 * At most `limit` characters and one more are written.
 */
export function renderTable(text: string, separator: "," | "\t", limit = Infinity): RenderedTable {
  const lines = filledLines(text);
  const header = lines.next();
  if (header.done) return { text: "", truncated: false };
  const columns = splitCells(header.value, separator);
  const out = new LimitedText(limit);
  if (!out.add("Columns: ") || !columns.every((name, i) => out.add(i === 0 ? name : ` | ${name}`)))
    return { text: out.text(), truncated: false };
  let rows = 0;
  for (const line of lines) {
    if (rows === MAX_TABLE_ROWS) {
      let more = 1;
      while (!lines.next().done) more += 1;
      out.add(`\n… ${more} more rows`);
      return { text: out.text(), truncated: true };
    }
    rows += 1;
    const cells = splitCells(line, separator);
    const written = columns.every((name, i) => out.add(`${i === 0 ? "\n" : " | "}${name}: ${cells[i] ?? ""}`));
    if (!written) break;
  }
  return { text: out.text(), truncated: false };
}
