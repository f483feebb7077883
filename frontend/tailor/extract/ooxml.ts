// Office Open XML packages (docx, xlsx, pptx and their macro twins) to text, through the ZIP
// reader and a strict streaming XML parser.

import { SaxesParser } from "saxes";
import { MAX_PART_BYTES, type ZipEntry, readZipDirectory, readZipEntry } from "./zipReader";

export const MAX_PARTS = 400;
export const MAX_SHEET_ROWS = 5000;
/** Reading parts stops once this much text was gathered; the caller caps the result. */
const GATHER_LIMIT = 2_000_000;

/** A package that was read but holds nothing this reader knows: the message is the whole reason. */
export class PackageContentError extends Error {}

export interface PackageText {
  text: string;
  detail: string;
  /** A limit (parts, gathered text, sheet rows) left content of the package out. */
  truncated: boolean;
}

interface XmlHandlers {
  open?(name: string, attributes: Record<string, string>): void;
  close?(name: string): void;
  text?(text: string): void;
}

function walkXml(xml: string, handlers: XmlHandlers): void {
  const parser = new SaxesParser();
  parser.on("opentag", (tag) => handlers.open?.(tag.name, tag.attributes as Record<string, string>));
  parser.on("closetag", (tag) => handlers.close?.(tag.name));
  if (handlers.text) {
    parser.on("text", handlers.text);
    parser.on("cdata", handlers.text);
  }
  parser.on("error", (error) => {
    throw error;
  });
  parser.write(xml).close();
}

/** Reads the package's parts on demand, within the part count and the gathered-text limit. */
class PartReader {
  private readonly entries: Map<string, ZipEntry>;
  private partsRead = 0;
  private gathered = 0;
  /** A part of the package, or rows of one, were left out by a limit. */
  leftOut = false;

  constructor(private readonly bytes: Uint8Array) {
    this.entries = new Map(readZipDirectory(bytes).map((entry) => [entry.name, entry]));
  }

  names(): string[] {
    return [...this.entries.keys()];
  }

  has(name: string): boolean {
    return this.entries.has(name);
  }

  /** The part as text, or null when it is absent or a limit was reached. */
  async read(name: string): Promise<string | null> {
    const entry = this.entries.get(name);
    if (!entry) return null;
    if (this.partsRead >= MAX_PARTS || this.gathered > GATHER_LIMIT) {
      this.leftOut = true;
      return null;
    }
    this.partsRead += 1;
    const text = new TextDecoder("utf-8").decode(await readZipEntry(this.bytes, entry, MAX_PART_BYTES));
    return text;
  }

  /** Counts produced text against the gathering limit. */
  gather(text: string): string {
    this.gathered += text.length;
    return text;
  }
}

function numbered(names: string[], pattern: RegExp): { name: string; n: number }[] {
  return names
    .map((name) => ({ name, match: pattern.exec(name) }))
    .filter((item): item is { name: string; match: RegExpExecArray } => item.match !== null)
    .map(({ name, match }) => ({ name, n: Number(match[1]) }))
    .sort((a, b) => a.n - b.n);
}

// ---- Word

const HEADING_STYLE = /^(Heading[1-9]|Title|Subtitle)$/;

/** Spaces and tabs cut from the end by a scan back: a pattern anchored at the end rescans every run. */
function withoutTrailingBlanks(text: string): string {
  let end = text.length;
  while (end > 0 && (text[end - 1] === " " || text[end - 1] === "\t")) end -= 1;
  return text.slice(0, end);
}

export function wordParagraphs(xml: string): string[] {
  const lines: string[] = [];
  const stack: { text: string; heading: boolean; bullet: boolean }[] = [];
  let inText = 0;
  let inRun = 0;
  walkXml(xml, {
    open(name, attributes) {
      const paragraph = stack[stack.length - 1];
      if (name === "w:p") stack.push({ text: "", heading: false, bullet: false });
      else if (!paragraph) return;
      else if (name === "w:r") inRun += 1;
      else if (name === "w:t") inText += 1;
      else if (name === "w:pStyle" && HEADING_STYLE.test(attributes["w:val"] ?? "")) paragraph.heading = true;
      else if (name === "w:numPr") paragraph.bullet = true;
      else if (inRun > 0 && name === "w:tab") paragraph.text += "\t";
      else if (inRun > 0 && (name === "w:br" || name === "w:cr")) paragraph.text += "\n";
    },
    close(name) {
      if (name === "w:r") inRun = Math.max(0, inRun - 1);
      else if (name === "w:t") inText = Math.max(0, inText - 1);
      else if (name === "w:p") {
        const paragraph = stack.pop();
        if (!paragraph) return;
        const text = withoutTrailingBlanks(paragraph.text);
        lines.push(paragraph.heading ? `# ${text}` : paragraph.bullet ? `- ${text}` : text);
      }
    },
    text(text) {
      const paragraph = stack[stack.length - 1];
      if (paragraph && inText > 0) paragraph.text += text;
    },
  });
  return lines;
}

const WORD_EXTRA_PARTS = ["word/footnotes.xml", "word/endnotes.xml", "word/comments.xml"];

async function wordText(parts: PartReader): Promise<PackageText> {
  const body = await parts.read("word/document.xml");
  if (body === null) throw new PackageContentError("no word/document.xml inside the package");
  const sections = [parts.gather(wordParagraphs(body).join("\n").trim())];
  for (const name of WORD_EXTRA_PARTS) {
    const xml = await parts.read(name);
    if (xml !== null) sections.push(parts.gather(wordParagraphs(xml).join("\n").trim()));
  }
  return {
    text: sections.filter((section) => section !== "").join("\n\n"),
    detail: "docx",
    truncated: parts.leftOut,
  };
}

// ---- Excel

function sharedStrings(xml: string): string[] {
  const strings: string[] = [];
  let current: string | null = null;
  let inText = 0;
  let inPhonetic = 0;
  walkXml(xml, {
    open(name) {
      if (name === "si") current = "";
      else if (name === "rPh") inPhonetic += 1;
      else if (name === "t") inText += 1;
    },
    close(name) {
      if (name === "si" && current !== null) {
        strings.push(current);
        current = null;
      } else if (name === "rPh") inPhonetic -= 1;
      else if (name === "t") inText -= 1;
    },
    text(text) {
      if (current !== null && inText > 0 && inPhonetic === 0) current += text;
    },
  });
  return strings;
}

function sheetNames(xml: string): string[] {
  const names: string[] = [];
  walkXml(xml, {
    open(name, attributes) {
      if (name === "sheet") names.push(attributes.name ?? "");
    },
  });
  return names;
}

export function sheetRows(xml: string, strings: readonly string[]): string[] {
  const rows: string[] = [];
  let cells: string[] = [];
  let cell: { ref: string; type: string; value: string } | null = null;
  let collecting = 0;
  let full = false;
  walkXml(xml, {
    open(name, attributes) {
      if (full) return;
      if (name === "row") cells = [];
      else if (name === "c") cell = { ref: attributes.r ?? "", type: attributes.t ?? "", value: "" };
      else if (cell && (name === "v" || (name === "t" && cell.type === "inlineStr"))) collecting += 1;
    },
    close(name) {
      if (full) return;
      if ((name === "v" || name === "t") && collecting > 0) collecting -= 1;
      else if (name === "c" && cell) {
        const value = cell.type === "s" ? (strings[Number(cell.value)] ?? "") : cell.value;
        if (value.trim() !== "") cells.push(`${cell.ref}: ${value}`);
        cell = null;
      } else if (name === "row" && cells.length > 0) {
        if (rows.length === MAX_SHEET_ROWS) {
          rows.push(`… (sheet truncated at ${MAX_SHEET_ROWS} rows)`);
          full = true;
        } else rows.push(cells.join(" | "));
      }
    },
    text(text) {
      if (cell && collecting > 0) cell.value += text;
    },
  });
  return rows;
}

async function workbookText(parts: PartReader): Promise<PackageText> {
  const sheets = numbered(parts.names(), /^xl\/worksheets\/sheet(\d+)\.xml$/);
  if (sheets.length === 0) throw new PackageContentError("no worksheets inside the package");
  const stringsXml = await parts.read("xl/sharedStrings.xml");
  const strings = stringsXml === null ? [] : sharedStrings(stringsXml);
  const workbookXml = await parts.read("xl/workbook.xml");
  const names = workbookXml === null ? [] : sheetNames(workbookXml);
  const sections: string[] = [];
  for (const [i, sheet] of sheets.entries()) {
    const xml = await parts.read(sheet.name);
    if (xml === null) break;
    const title = names[i] || sheet.name.slice(sheet.name.lastIndexOf("/") + 1).replace(/\.xml$/, "");
    const rows = sheetRows(xml, strings);
    // A sheet cut at its row limit ends with the line that says so.
    if (rows.length > MAX_SHEET_ROWS) parts.leftOut = true;
    sections.push(parts.gather([`## Sheet ${title}`, ...rows].join("\n")));
  }
  return { text: sections.join("\n\n"), detail: `${sheets.length} sheet(s)`, truncated: parts.leftOut };
}

// ---- PowerPoint

function drawingParagraphs(xml: string): string[] {
  const lines: string[] = [];
  let paragraph: string | null = null;
  let inText = 0;
  walkXml(xml, {
    open(name) {
      if (name === "a:p") paragraph = "";
      else if (name === "a:t") inText += 1;
    },
    close(name) {
      if (name === "a:t") inText -= 1;
      else if (name === "a:p" && paragraph !== null) {
        const text = paragraph.trim();
        if (text) lines.push(text);
        paragraph = null;
      }
    },
    text(text) {
      if (paragraph !== null && inText > 0) paragraph += text;
    },
  });
  return lines;
}

async function slideSections(parts: PartReader, pattern: RegExp): Promise<string[]> {
  const sections: string[] = [];
  for (const slide of numbered(parts.names(), pattern)) {
    const xml = await parts.read(slide.name);
    if (xml === null) break;
    const lines = drawingParagraphs(xml);
    sections.push(parts.gather([`## Slide ${slide.n}`, ...lines].join("\n")));
  }
  return sections;
}

async function presentationText(parts: PartReader): Promise<PackageText> {
  const slideCount = numbered(parts.names(), /^ppt\/slides\/slide(\d+)\.xml$/).length;
  if (slideCount === 0) throw new PackageContentError("no slides inside the package");
  const slides = await slideSections(parts, /^ppt\/slides\/slide(\d+)\.xml$/);
  const notes = (await slideSections(parts, /^ppt\/notesSlides\/notesSlide(\d+)\.xml$/)).filter((section) =>
    section.includes("\n"),
  );
  const sections = notes.length > 0 ? [...slides, "## Speaker notes", ...notes] : slides;
  return { text: sections.join("\n\n"), detail: `${slideCount} slide(s)`, truncated: parts.leftOut };
}

/** The package's text; throws with the reason when the package cannot be read. */
export async function packageText(bytes: Uint8Array, ext: string): Promise<PackageText> {
  const reader = () => new PartReader(bytes);
  if (ext.startsWith("doc")) return wordText(reader());
  if (ext.startsWith("xls")) return workbookText(reader());
  if (ext.startsWith("ppt")) return presentationText(reader());
  throw new PackageContentError(`unknown OOXML extension .${ext}`);
}
