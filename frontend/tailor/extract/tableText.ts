// Tables (CSV, TSV) as readable lines: the column names, then each record as pairs of name and
// cell. A record is read whole, a quoted cell's line breaks included, so a cell holding one never
// splits its row in two.
// The rendering stops as soon as the text passes its limit, so its cost is bounded by the limit
// and linear in the input: a header of thousands of columns against thousands of short rows
// writes up to the limit and no further.

export const MAX_TABLE_ROWS = 5000;

export interface RenderedTable {
  text: string;
  /** Rows were left out by the row limit (the text limit is the caller's to mark). */
  truncated: boolean;
}

/** The next place of each mark at or after a position, searched again only once passed. */
function markFinder(text: string) {
  const next = new Map<string, number>();
  return (mark: string, from: number): number => {
    let at = next.get(mark) ?? -1;
    if (at < from && at !== text.length) {
      at = text.indexOf(mark, from);
      if (at < 0) at = text.length;
      next.set(mark, at);
    }
    return at;
  };
}

type Finder = ReturnType<typeof markFinder>;

interface TableRecord {
  cells: string[];
  /** Where the next record begins. */
  end: number;
  /** Nothing but blanks. */
  blank: boolean;
}

/**
 * The record that begins at `from`: cells split at the separator outside double quotes, a doubled
 * quote inside quotes is one quote, each cell trimmed; a line break ends the record only outside
 * quotes, so a quoted cell keeps its line breaks. The text between two marks is copied as one
 * slice, so a cell of megabytes is one walk rather than a character added at a time.
 */
function readRecord(text: string, from: number, separator: string, find: Finder): TableRecord {
  const cells: string[] = [];
  let cell = "";
  let at = from;
  let quoted = false;
  let sawQuote = false;
  for (;;) {
    if (quoted) {
      const close = find('"', at);
      cell += text.slice(at, close);
      if (close >= text.length) {
        at = text.length;
        break;
      }
      if (text[close + 1] === '"') {
        cell += '"';
        at = close + 2;
      } else {
        quoted = false;
        at = close + 1;
      }
      continue;
    }
    const end = Math.min(find('"', at), find(separator, at), find("\n", at), find("\r", at));
    cell += text.slice(at, end);
    if (end >= text.length) {
      at = text.length;
      break;
    }
    const mark = text[end];
    at = end + 1;
    if (mark === '"') quoted = sawQuote = true;
    else if (mark === separator) {
      cells.push(cell.trim());
      cell = "";
    } else {
      if (mark === "\r" && text[at] === "\n") at += 1;
      break;
    }
  }
  cells.push(cell.trim());
  const blank = !sawQuote && cells.every((value) => value === "") && (cells.length === 1 || separator === "\t");
  return { cells, end: at, blank };
}

/** The cells of one line (see `readRecord`). */
export function splitCells(line: string, separator: string): string[] {
  return readRecord(line, 0, separator, markFinder(line)).cells;
}

/** The table's records that hold more than blanks, one at a time. */
function* filledRecords(text: string, separator: string): Generator<string[]> {
  const find = markFinder(text);
  for (let at = 0; at < text.length;) {
    const record = readRecord(text, at, separator, find);
    at = record.end;
    if (!record.blank) yield record.cells;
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
  const records = filledRecords(text, separator);
  const header = records.next();
  if (header.done) return { text: "", truncated: false };
  const columns = header.value;
  const out = new LimitedText(limit);
  if (!out.add("Columns: ") || !columns.every((name, i) => out.add(i === 0 ? name : ` | ${name}`)))
    return { text: out.text(), truncated: false };
  let rows = 0;
  for (const cells of records) {
    if (rows === MAX_TABLE_ROWS) {
      let more = 1;
      while (!records.next().done) more += 1;
      out.add(`\n… ${more} more rows`);
      return { text: out.text(), truncated: true };
    }
    rows += 1;
    const written = columns.every((name, i) => out.add(`${i === 0 ? "\n" : " | "}${name}: ${cells[i] ?? ""}`));
    if (!written) break;
  }
  return { text: out.text(), truncated: false };
}
