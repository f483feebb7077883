// E-mail files: .eml through a MIME parser (nested multiparts, charsets, transfer encodings);
// .msg has no parser here, so only its readable UTF-16 runs are kept.

import PostalMime from "postal-mime";
import { MAX_EXTRACT_CHARS, beforeOpenTag, passWithinLimit } from "./cappedPass";
import { stripMarkup } from "./textFormats";
import { normaliseText } from "./textDecoding";

const KEPT_HEADERS = ["From", "To", "Cc", "Date", "Subject"];
const MIN_MSG_CHARS = 40;

export type EmailOutcome = { ok: true; text: string; detail?: string } | { ok: false; error: string };

export async function emlText(bytes: Uint8Array): Promise<string> {
  const message = await PostalMime.parse(bytes);
  const headerLines: string[] = [];
  for (const name of KEPT_HEADERS) {
    const header = message.headers.find((candidate) => candidate.key === name.toLowerCase());
    if (header) headerLines.push(`${name}: ${header.value}`);
  }
  const body = message.text?.trim()
    ? message.text
    : message.html
      ? passWithinLimit(message.html, stripMarkup, MAX_EXTRACT_CHARS, beforeOpenTag)
      : "";
  return passWithinLimit(`${headerLines.join("\n")}\n\n${body}`, normaliseText, MAX_EXTRACT_CHARS);
}

const MIN_RUN = 24;
const readable = (code: number) => (code >= 0x20 && code <= 0x7e) || code >= 0xa0;

/** Every run of at least 24 readable characters, by a scan: a pattern's run of megabytes overflows the stack. */
function readableRuns(text: string): string[] {
  const runs: string[] = [];
  let start = 0;
  for (let at = 0; at <= text.length; at++) {
    if (at < text.length && readable(text.charCodeAt(at))) continue;
    if (at - start >= MIN_RUN) runs.push(text.slice(start, at));
    start = at + 1;
  }
  return runs;
}

export function msgText(bytes: Uint8Array): EmailOutcome {
  const decoded = new TextDecoder("utf-16le").decode(bytes.subarray(0, bytes.length - (bytes.length % 2)));
  const text = passWithinLimit(readableRuns(decoded).join("\n"), normaliseText, MAX_EXTRACT_CHARS);
  if (text.length < MIN_MSG_CHARS)
    return { ok: false, error: "Outlook .msg — body not recoverable without a parser; export as .eml" };
  return { ok: true, text, detail: "partial (.msg readable runs only)" };
}
