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

function splitCells(line: string, separator: string): string[] {
  const cells: string[] = [];
  let cell = "";
  let quoted = false;
  for (let i = 0; i < line.length; i++) {
    const ch = line[i];
    if (quoted) {
      if (ch === '"' && line[i + 1] === '"') {
        cell += '"';
        i += 1;
      } else if (ch === '"') quoted = false;
      else cell += ch;
    } else if (ch === '"') quoted = true;
    else if (ch === separator) {
      cells.push(cell.trim());
      cell = "";
    } else cell += ch;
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

  add(piece: string): boolean {
    this.parts.push(piece);
    this.length += piece.length;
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
