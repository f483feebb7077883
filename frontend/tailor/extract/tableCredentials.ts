// Credentials kept in tables, masked whole: a value under a credential header ("| Service |
// Password |"), beside a credential label ("| Password | Hunter2 Secret |", "Password: x" in a
// rendered CSV row) or defined for one ("PIN" then ": 4821"). The shapes are those the extraction
// writes: rows of cells begun by "|" (Markdown tables, HTML tables, a rule line under a header
// row), the "Columns: " rendering of CSV and TSV files, and definition lists. Each line is read
// once, so a text of megabytes is one walk.

import { REDACTED_MARK } from "./credentialAssignment";

const MAX_LABEL = 48;
/** A label names a credential when a credential word ends it: "Password", "Wi-Fi password", "API key". */
const CREDENTIAL_LABEL =
  /^(?:[\p{L}\p{N}'’.-]+[ _-]){0,3}(?:password|passwd|pwd|passphrase|passcode|pin|pin[ _-]?code|secret|api[ _-]?key|access[ _-]?token|auth[ _-]?token|client[ _-]?secret|secret[ _-]?key)s?[ \t]*:?$/iu;
/** A label and its value in one cell: "Password: x" or "password = x". */
const LABELLED_VALUE = /^([^:=]{1,48}?)[ \t]*[:=][ \t]*(\S.*)$/su;
/** What stands in a table for no value. */
const NO_VALUE = /^(?:[-–—*]+|n\/?a|none|null|empty)$/i;
const RULE = /^\|?[ \t]*:?-+:?[ \t]*(?:\|[ \t]*:?-+:?[ \t]*)*\|?$/;

export const isCredentialLabel = (text: string) => {
  const label = text.trim();
  return label.length > 0 && label.length <= MAX_LABEL && CREDENTIAL_LABEL.test(label);
};

const maskable = (value: string) => {
  const trimmed = value.trim();
  return trimmed !== "" && !trimmed.startsWith(REDACTED_MARK) && !NO_VALUE.test(trimmed);
};

/** A cell's place in its line, its blanks left out. */
interface Cell {
  start: number;
  end: number;
}

function trimmed(line: string, start: number, end: number): Cell {
  let from = start;
  let to = end;
  while (from < to && /\s/.test(line[from])) from++;
  while (to > from && /\s/.test(line[to - 1])) to--;
  return { start: from, end: to };
}

/** The cells of a row that begins with "|"; a final "|" closes the row. */
function pipeCells(line: string): Cell[] {
  const cells: Cell[] = [];
  let from = line.indexOf("|") + 1;
  for (;;) {
    const bar = line.indexOf("|", from);
    if (bar < 0) {
      if (line.slice(from).trim() !== "") cells.push(trimmed(line, from, line.length));
      return cells;
    }
    cells.push(trimmed(line, from, bar));
    from = bar + 1;
  }
}

/** The line with the given ranges masked, each whole. */
function masked(line: string, ranges: Cell[], mask: () => string): string {
  if (ranges.length === 0) return line;
  ranges.sort((a, b) => a.start - b.start);
  let out = "";
  let copied = 0;
  for (const { start, end } of ranges) {
    out += line.slice(copied, start) + mask();
    copied = end;
  }
  return out + line.slice(copied);
}

/** The ranges of a row to mask: beside a label cell, under a header label, after a label in the cell. */
function rowSecrets(line: string, cells: Cell[], columns: ReadonlySet<number>, header: boolean): Cell[] {
  const out: Cell[] = [];
  const text = (cell: Cell) => line.slice(cell.start, cell.end);
  for (let i = 0; i < cells.length; i++) {
    const cell = cells[i];
    const value = text(cell);
    if (columns.has(i) && maskable(value)) {
      out.push(cell);
      continue;
    }
    if (header) continue;
    const next = cells[i + 1];
    if (next && isCredentialLabel(value) && !isCredentialLabel(text(next)) && maskable(text(next))) {
      out.push(next);
      i++;
      continue;
    }
    const labelled = LABELLED_VALUE.exec(value);
    if (labelled && isCredentialLabel(labelled[1]) && maskable(labelled[2]))
      out.push({ start: cell.end - labelled[2].length, end: cell.end });
  }
  return out;
}

/** Pipe tables: a block of rows, its first row a header when a rule follows it (or when no rule does). */
function pipeTables(lines: string[], mask: () => string): void {
  for (let i = 0; i < lines.length;) {
    if (!lines[i].trimStart().startsWith("|")) {
      i++;
      continue;
    }
    let end = i;
    while (end < lines.length && lines[end].trimStart().startsWith("|")) end++;
    const ruled = i + 1 < end && RULE.test(lines[i + 1].trim());
    const headerCells = pipeCells(lines[i]);
    const columns = new Set<number>();
    headerCells.forEach((cell, index) => {
      if (isCredentialLabel(lines[i].slice(cell.start, cell.end))) columns.add(index);
    });
    for (let row = i; row < end; row++) {
      const line = lines[row];
      if (RULE.test(line.trim())) continue;
      const first = row === i;
      // Without a rule the first row may be a header or a label and its value: both are read.
      const secrets = rowSecrets(line, pipeCells(line), first ? new Set() : columns, first && ruled);
      lines[row] = masked(line, secrets, mask);
    }
    i = end;
  }
}

/** Definition lists: a term that is a credential label, then its definitions, each begun by ":". */
function definitions(lines: string[], mask: () => string): void {
  for (let i = 0; i + 1 < lines.length; i++) {
    if (!isCredentialLabel(lines[i]) || !lines[i + 1].trimStart().startsWith(":")) continue;
    for (let row = i + 1; row < lines.length && lines[row].trimStart().startsWith(":"); row++) {
      const line = lines[row];
      const value = trimmed(line, line.indexOf(":") + 1, line.length);
      if (maskable(line.slice(value.start, value.end))) lines[row] = masked(line, [value], mask);
      i = row;
    }
  }
}

const COLUMNS = "Columns: ";

/** A rendered CSV or TSV: "Columns: a | b", then each row as "a: x | b: y" (a cell may hold line breaks). */
function renderedTable(text: string, mask: () => string): string {
  const headerEnd = text.indexOf("\n");
  if (headerEnd < 0) return text;
  const names = text.slice(COLUMNS.length, headerEnd).split(" | ");
  const columns = new Set(names.flatMap((name, index) => (isCredentialLabel(name) ? [index] : [])));
  const rowStart = `\n${names[0]}: `;
  const parts = [text.slice(0, headerEnd)];
  for (let at = headerEnd; at < text.length;) {
    const next = text.indexOf(rowStart, at + 1);
    const end = next < 0 ? text.length : next;
    parts.push(renderedRow(text.slice(at, end), names, columns, mask));
    at = end;
  }
  return parts.join("");
}

function renderedRow(row: string, names: string[], columns: ReadonlySet<number>, mask: () => string): string {
  if (!row.startsWith(`\n${names[0]}: `)) return row;
  const cells: Cell[] = [];
  let from = names[0].length + 3;
  for (let i = 0; i < names.length; i++) {
    const boundary = i + 1 < names.length ? row.indexOf(` | ${names[i + 1]}: `, from) : -1;
    const end = boundary < 0 ? row.length : boundary;
    cells.push(trimmed(row, from, end));
    if (boundary < 0) break;
    from = boundary + names[i + 1].length + 5;
  }
  return masked(row, rowSecrets(row, cells, columns, false), mask);
}

/** The text with every credential value of its tables replaced by `mask()`. */
export function replaceTableCredentials(text: string, mask: () => string): string {
  let out = text.startsWith(COLUMNS) ? renderedTable(text, mask) : text;
  if (!out.includes("|") && !out.includes("\n:")) return out;
  const lines = out.split("\n");
  pipeTables(lines, mask);
  definitions(lines, mask);
  out = lines.join("\n");
  return out;
}
