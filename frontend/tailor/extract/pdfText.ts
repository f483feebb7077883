// PDF text through a PDF engine obtained on first use: page text items joined by their line
// ends, at most 200 pages and the text cap.

import { normaliseText } from "./textDecoding";
import { errorText } from "../../common/errorText";

export const MAX_PDF_PAGES = 200;
const GATHER_LIMIT = 2_000_000;
const MIN_TEXT_CHARS = 20;

export interface PdfTextItem {
  str?: unknown;
  hasEOL?: unknown;
}

export interface PdfPage {
  getTextContent(): Promise<{ items: readonly unknown[] }>;
  cleanup(): unknown;
}

export interface PdfDocument {
  numPages: number;
  getPage(pageNumber: number): Promise<PdfPage>;
  destroy(): Promise<void>;
}

export interface PdfEngine {
  open(bytes: Uint8Array): Promise<PdfDocument>;
}

export type PdfEngineLoader = () => Promise<PdfEngine>;

export type PdfOutcome = { ok: true; text: string; truncated: boolean; detail: string } | { ok: false; error: string };

function pageText(items: readonly unknown[]): string {
  let text = "";
  for (const raw of items) {
    const item = raw as PdfTextItem;
    const str = typeof item.str === "string" ? item.str : "";
    text += str;
    if (item.hasEOL === true) text += "\n";
    else if (!str.endsWith(" ")) text += " ";
  }
  return normaliseText(text);
}

function isPdf(bytes: Uint8Array): boolean {
  return bytes.length > 4 && bytes[0] === 0x25 && bytes[1] === 0x50 && bytes[2] === 0x44 && bytes[3] === 0x46;
}

export async function pdfText(bytes: Uint8Array, loadEngine: PdfEngineLoader): Promise<PdfOutcome> {
  if (!isPdf(bytes)) return { ok: false, error: "not a PDF (missing %PDF header)" };
  let engine: PdfEngine;
  try {
    engine = await loadEngine();
  } catch (error) {
    return { ok: false, error: `PDF engine unavailable (offline or blocked): ${errorText(error)}` };
  }
  let document: PdfDocument | null = null;
  try {
    // The engine may take over the buffer it is given; the caller keeps its own.
    document = await engine.open(bytes.slice());
    const total = document.numPages;
    const pages: string[] = [];
    let gathered = 0;
    let bodyChars = 0;
    for (let n = 1; n <= Math.min(total, MAX_PDF_PAGES) && gathered <= GATHER_LIMIT; n++) {
      const page = await document.getPage(n);
      const text = pageText((await page.getTextContent()).items);
      page.cleanup();
      const section = `## Page ${n}\n${text}`;
      pages.push(section);
      gathered += section.length;
      bodyChars += text.length;
    }
    if (bodyChars < MIN_TEXT_CHARS)
      return {
        ok: false,
        error: total > 0 ? "scanned PDF (no text layer) — OCR is not available yet" : "empty PDF",
      };
    const read = pages.length;
    const truncated = read < total;
    return {
      ok: true,
      text: pages.join("\n\n"),
      truncated,
      detail: truncated ? `pages 1-${read} of ${total}` : `${total} page(s)`,
    };
  } catch (error) {
    const message = errorText(error);
    return { ok: false, error: /password|encrypted/i.test(message) ? "encrypted PDF" : `PDF read failed: ${message}` };
  } finally {
    await document?.destroy().catch(() => undefined);
  }
}
