// The bytes of an imported file to plain text, by extension class; never throws.

import { emlText, msgText } from "./email";
import { PackageContentError, packageText } from "./ooxml";
import { loadBundledPdfEngine } from "./pdfEngine";
import { type PdfEngineLoader, pdfText } from "./pdfText";
import { decodeText, decodeTextWithEncoding, looksBinary, normaliseText } from "./textDecoding";
import { MAX_EXTRACT_CHARS, beforeOpenTag, passWithinLimit } from "./cappedPass";
import { type RedactionResult, redactSecrets } from "./redaction";
import { renderTable } from "./tableText";
import { MAX_JSON_DEPTH, flattenJson, stripMarkup } from "./textFormats";
import { collapsedBeyond } from "./jsonDepth";
import { startsWithLocalHeader } from "./zipReader";
import { errorText } from "../../common/errorText";
import { readExportCandidate as readCandidate } from "../import/exportCandidate";

export { decodeText, normaliseText };

export { MAX_EXTRACT_CHARS };

export type ExtractionMethod =
  "native_text" | "csv" | "ooxml" | "pdf_text" | "email" | "conversation" | "artifact_index" | "unsupported";

export interface ExtractionResult {
  method: ExtractionMethod;
  text: string;
  truncated: boolean;
  error?: string;
  detail?: string;
}

export interface ExtractDeps {
  loadPdfEngine: PdfEngineLoader;
}

const TEXT_EXTENSIONS = new Set(
  (
    "txt md markdown json yaml yml html htm xml log sql ini cfg conf toml rst adoc org tex js ts tsx jsx py rb go " +
    "rs java kt cs c h cpp hpp php sh ps1 bat cmd swift scala r m pl lua dart vue svelte css scss less graphql proto"
  ).split(" "),
);
const TABLE_EXTENSIONS = new Set(["csv", "tsv"]);
const OOXML_EXTENSIONS = new Set(["docx", "xlsx", "pptx", "docm", "xlsm", "pptm"]);
const IMAGE_EXTENSIONS = new Set("png jpg jpeg gif bmp tif tiff webp heic svg".split(" "));
const BINARY_EXTENSIONS = new Set("exe dll bin iso zip 7z rar gz tar dmg msi".split(" "));
const LEGACY_OFFICE = new Set(["doc", "xls", "ppt"]);
const MARKUP_EXTENSIONS = new Set(["html", "htm", "xml", "svg"]);

const cleanExtension = (ext: string) => ext.trim().toLowerCase().replace(/^\./, "");

export function extractionMethodFor(extension: string): ExtractionMethod {
  const ext = cleanExtension(extension);
  if (TEXT_EXTENSIONS.has(ext)) return "native_text";
  if (TABLE_EXTENSIONS.has(ext)) return "csv";
  if (OOXML_EXTENSIONS.has(ext)) return "ooxml";
  if (ext === "pdf") return "pdf_text";
  if (ext === "eml" || ext === "msg") return "email";
  return "unsupported";
}

export function unsupportedReason(extension: string): string {
  const ext = cleanExtension(extension);
  if (!ext) return "no file extension";
  if (IMAGE_EXTENSIONS.has(ext)) return "image — OCR is not available yet";
  if (BINARY_EXTENSIONS.has(ext)) return "binary file";
  if (LEGACY_OFFICE.has(ext)) return `legacy Office format (.${ext}) — save as .${ext}x to import`;
  return `unsupported format (.${ext})`;
}

const unsupported = (error: string): ExtractionResult => ({ method: "unsupported", text: "", truncated: false, error });

function capped(result: ExtractionResult): ExtractionResult {
  if (result.text.length <= MAX_EXTRACT_CHARS) return result;
  return { ...result, text: result.text.slice(0, MAX_EXTRACT_CHARS), truncated: true };
}

export function plainTextExtraction(text: string): ExtractionResult {
  return capped({
    method: "native_text",
    text: passWithinLimit(text, normaliseText, MAX_EXTRACT_CHARS),
    truncated: false,
  });
}

function parsedJson(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

function textFileExtraction(bytes: Uint8Array, ext: string): ExtractionResult {
  const decoded = decodeTextWithEncoding(bytes);
  if (bytes.length > 0 && looksBinary(bytes, decoded)) return unsupported("binary content in a text extension");
  const { text } = decoded;
  if (TABLE_EXTENSIONS.has(ext))
    return capped({ method: "csv", ...renderTable(text, ext === "tsv" ? "\t" : ",", MAX_EXTRACT_CHARS) });
  if (MARKUP_EXTENSIONS.has(ext)) {
    const stripped = passWithinLimit(text, stripMarkup, MAX_EXTRACT_CHARS, beforeOpenTag);
    return capped({ method: "native_text", text: stripped, truncated: false });
  }
  if (ext === "json") {
    // Below the depth the flattening reads, only whether a node holds anything counts.
    const value = parsedJson(collapsedBeyond(text, MAX_JSON_DEPTH + 1));
    if (value !== undefined) return capped({ method: "native_text", ...flattenJson(value, MAX_EXTRACT_CHARS) });
  }
  return plainTextExtraction(text);
}

async function packageExtraction(bytes: Uint8Array, ext: string): Promise<ExtractionResult> {
  if (!startsWithLocalHeader(bytes)) return unsupported("not an OOXML package (encrypted or corrupt?)");
  try {
    const { text, detail, truncated } = await packageText(bytes, ext);
    return capped({ method: "ooxml", text, truncated, detail });
  } catch (error) {
    if (error instanceof PackageContentError) return unsupported(error.message);
    return unsupported(`package read failed: ${errorText(error)}`);
  }
}

async function emailExtraction(bytes: Uint8Array, ext: string): Promise<ExtractionResult> {
  if (ext === "msg") {
    const outcome = msgText(bytes);
    return outcome.ok
      ? capped({ method: "email", text: outcome.text, truncated: false, detail: outcome.detail })
      : unsupported(outcome.error);
  }
  return capped({ method: "email", text: await emlText(bytes), truncated: false });
}

const defaultDeps: ExtractDeps = { loadPdfEngine: loadBundledPdfEngine };

export async function extractText(
  bytes: Uint8Array,
  extension: string,
  deps: ExtractDeps = defaultDeps,
): Promise<ExtractionResult> {
  const ext = cleanExtension(extension);
  try {
    switch (extractionMethodFor(ext)) {
      case "native_text":
      case "csv":
        return textFileExtraction(bytes, ext);
      case "ooxml":
        return await packageExtraction(bytes, ext);
      case "pdf_text": {
        const outcome = await pdfText(bytes, deps.loadPdfEngine);
        return outcome.ok
          ? capped({ method: "pdf_text", text: outcome.text, truncated: outcome.truncated, detail: outcome.detail })
          : unsupported(outcome.error);
      }
      case "email":
        return await emailExtraction(bytes, ext);
      default:
        return unsupported(unsupportedReason(ext));
    }
  } catch (error) {
    return unsupported(errorText(error));
  }
}

/** A document's secrets masked in this thread (the extraction chunk masks in its worker). */
export const redactText = async (text: string): Promise<RedactionResult> => redactSecrets(text);

/** Which export a file that may be one is, else its extracted text, all read in this thread. */
export const readExportCandidate = (bytes: Uint8Array, extension: string) =>
  readCandidate(bytes, extension, (candidate, ext) => extractText(candidate, ext));
