// Readable lines from tables, markup and JSON.

import { normaliseText } from "./textDecoding";

export const MAX_JSON_DEPTH = 12;
const MAX_JSON_LINES = 20_000;

const NAMED_REFERENCES: Record<string, string> = { amp: "&", lt: "<", gt: ">", quot: '"', apos: "'", nbsp: " " };

function codePointText(code: number, written: string): string {
  return Number.isInteger(code) && code > 0 && code <= 0x10ffff ? String.fromCodePoint(code) : written;
}

export function decodeCharacterReferences(text: string): string {
  return text.replace(/&(?:#[xX]([0-9a-fA-F]{1,8})|#([0-9]{1,9})|([a-zA-Z]{1,10}));/g, (written, hex, dec, name) => {
    if (hex) return codePointText(parseInt(hex, 16), written);
    if (dec) return codePointText(parseInt(dec, 10), written);
    return NAMED_REFERENCES[name as string] ?? written;
  });
}

// Element bodies cut out by position: a pattern with a lazy body rescans the rest of the text
// for every unclosed opening.
function blankElements(text: string, open: RegExp, close: string): string {
  let out = "";
  let from = 0;
  const lower = text.toLowerCase();
  open.lastIndex = 0;
  for (let match = open.exec(lower); match; match = open.exec(lower)) {
    const end = lower.indexOf(close, match.index + match[0].length);
    out += text.slice(from, match.index) + " ";
    from = end < 0 ? text.length : end + close.length;
    open.lastIndex = from;
  }
  return out + text.slice(from);
}

const BREAKING_TAGS = new Set([
  "br",
  "/p",
  "/div",
  "/li",
  "/h1",
  "/h2",
  "/h3",
  "/h4",
  "/h5",
  "/h6",
  "/tr",
  "/table",
  "/section",
  "/article",
  "/blockquote",
  "/pre",
]);

// Each pattern below is tried from every position of the text, so none may rescan a run: the
// tag's name ends where its characters end (a shorter name fails the same way), and blanks are
// matched only from the first of a run (one that fails fails from every later start too).
export const TAG = /<(\/?)([a-zA-Z][a-zA-Z0-9:-]*)(?![a-zA-Z0-9:-])[^<>]*>/g;
export const BLANKS_BEFORE_PUNCTUATION = /(?<![ \t\u00a0])[ \t\u00a0]+([.,;:!?)])/g;

/** Marks a table's header row off from its body, as a Markdown table does. */
export const HEADER_RULE = "|---|";
/** Where a row ends, until the blanks and line breaks of the markup around it are dropped. */
const ROW_END = "\ue000";
/** Where a table ends: a line break that the dropping of blanks around a row end keeps. */
const TABLE_END = "\ue001";

/** Each row end as one line break, the blanks and line breaks around it dropped: rows stay adjacent. */
function rowsAdjacent(text: string): string {
  if (!text.includes(ROW_END)) return text.replaceAll(TABLE_END, "\n");
  const parts = text.split(ROW_END);
  const last = parts.length - 1;
  return parts
    .map((part, i) => (i > 0 ? (i < last ? part.trim() : part.trimStart()) : part.trimEnd()))
    .join("\n")
    .replaceAll(TABLE_END, "\n");
}

/**
 * A table's rows and definition lists in the forms the masking reads: a row is a line of cells,
 * each begun by " | ", with a rule line under a row of header cells only, and a paragraph inside
 * a cell stays in its row; a term is a line and its definition a line begun by ": ". So a value
 * beside or under its label ("Password") stays where the masking finds it.
 */
function tableLayout() {
  let tables = 0;
  let inCell = false;
  let rowOpen = false;
  let headers = 0;
  let data = 0;
  /** The end of the open row (with its rule under header cells only) and a line break; "" with none open. */
  const endRow = () => {
    if (!rowOpen) return "";
    const rule = headers > 0 && data === 0 ? `\n${HEADER_RULE}` : "";
    headers = data = 0;
    inCell = rowOpen = false;
    return `${rule}${ROW_END}`;
  };
  return (tag: string): string | null => {
    switch (tag) {
      case "table":
      case "/table":
        tables = Math.max(0, tables + (tag === "table" ? 1 : -1));
        return `${endRow()}${TABLE_END}`;
      case "tr":
      case "/tr": {
        const ended = endRow();
        rowOpen = tag === "tr";
        return ended || " ";
      }
      case "td":
      case "th":
        rowOpen = true;
        if (tag === "th") headers++;
        else data++;
        inCell = tables > 0;
        return " | ";
      case "/td":
      case "/th":
        inCell = false;
        return " ";
      case "dt":
      case "/dl":
        return "\n";
      case "dd":
        return "\n: ";
      default:
        return inCell && (BREAKING_TAGS.has(tag) || tag === "li") ? " " : null;
    }
  };
}

export function stripMarkup(markup: string): string {
  let text = blankElements(markup.replace(/[\ue000\ue001]/g, " "), /<!--/g, "-->");
  text = blankElements(text, /<script\b/g, "</script>");
  text = blankElements(text, /<style\b/g, "</style>");
  const layout = tableLayout();
  text = text.replace(TAG, (_tag, slash: string, name: string) => {
    const tag = slash + name.toLowerCase();
    const laid = layout(tag);
    if (laid !== null) return laid;
    if (BREAKING_TAGS.has(tag)) return "\n";
    if (tag === "li") return "\n- ";
    return " ";
  });
  text = rowsAdjacent(text);
  text = decodeCharacterReferences(text).replace(BLANKS_BEFORE_PUNCTUATION, "$1");
  return normaliseText(text);
}

function leafText(value: unknown): string {
  return typeof value === "string" ? value : String(value);
}

/** Whether a node the flattening passes over would have written a line. */
function holdsContent(node: unknown): boolean {
  if (Array.isArray(node)) return node.length > 0;
  if (node !== null && typeof node === "object") {
    for (const _key in node) return true;
    return false;
  }
  return true;
}

export interface FlattenedJson {
  text: string;
  /** The depth or line limit left content out (the text limit is the caller's to mark). */
  truncated: boolean;
}

/** One line per leaf, "path: value"; the walk stops once the text passes `limit` characters. */
export function flattenJson(value: unknown, limit = Infinity): FlattenedJson {
  const lines: string[] = [];
  let length = 0;
  let truncated = false;
  /** Walks one node; false once nothing more is to be written. */
  const walk = (node: unknown, path: string, depth: number): boolean => {
    if (length > limit) {
      // Anything not written is text left out, however exactly the written text met the limit.
      if (holdsContent(node)) truncated = true;
      return false;
    }
    if (depth > MAX_JSON_DEPTH || lines.length > MAX_JSON_LINES) {
      if (holdsContent(node)) truncated = true;
      return !truncated || depth > MAX_JSON_DEPTH;
    }
    if (Array.isArray(node)) {
      for (let i = 0; i < node.length; i++) if (!walk(node[i], `${path}[${i}]`, depth + 1)) return false;
    } else if (node !== null && typeof node === "object") {
      for (const [key, item] of Object.entries(node))
        if (!walk(item, path ? `${path}.${key}` : key, depth + 1)) return false;
    } else {
      const line = path ? `${path}: ${leafText(node)}` : leafText(node);
      // The length of the lines joined: a line break before each but the first.
      length += line.length + (lines.length > 0 ? 1 : 0);
      lines.push(line);
    }
    return true;
  };
  walk(value, "", 0);
  return { text: lines.join("\n"), truncated };
}
