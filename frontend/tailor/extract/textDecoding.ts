// Bytes to text: byte-order marks, UTF-16 without a mark (zero bytes at odd positions), else
// UTF-8; and the one white-space normal form every extractor ends with.

export type TextEncodingName = "utf-8" | "utf-16le" | "utf-16be";

export interface DecodedText {
  text: string;
  encoding: TextEncodingName;
}

function swapBytePairs(bytes: Uint8Array): Uint8Array {
  const swapped = new Uint8Array(bytes.length - (bytes.length % 2));
  for (let i = 0; i + 1 < bytes.length; i += 2) {
    swapped[i] = bytes[i + 1];
    swapped[i + 1] = bytes[i];
  }
  return swapped;
}

function looksLikeUtf16Le(bytes: Uint8Array): boolean {
  if (bytes.length < 8) return false;
  const window = Math.min(bytes.length, 512);
  let zeros = 0;
  for (let i = 1; i < window; i += 2) if (bytes[i] === 0) zeros += 1;
  return zeros > window / 4;
}

const utf16le = (bytes: Uint8Array) => new TextDecoder("utf-16le").decode(bytes);

/** The text with the encoding it was read in. */
export function decodeTextWithEncoding(bytes: Uint8Array): DecodedText {
  if (bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf)
    return { text: new TextDecoder("utf-8", { ignoreBOM: true }).decode(bytes.subarray(3)), encoding: "utf-8" };
  if (bytes[0] === 0xff && bytes[1] === 0xfe) return { text: utf16le(bytes.subarray(2)), encoding: "utf-16le" };
  if (bytes[0] === 0xfe && bytes[1] === 0xff)
    return { text: utf16le(swapBytePairs(bytes.subarray(2))), encoding: "utf-16be" };
  if (looksLikeUtf16Le(bytes)) return { text: utf16le(bytes), encoding: "utf-16le" };
  return { text: new TextDecoder("utf-8", { ignoreBOM: true }).decode(bytes), encoding: "utf-8" };
}

export function decodeText(bytes: Uint8Array): string {
  return decodeTextWithEncoding(bytes).text;
}

const isControl = (code: number) => code < 7 || (code >= 14 && code <= 31);

/**
 * Whether content under a text extension is binary. UTF-16 holds zero bytes by nature, so its
 * decoded characters are judged instead of its bytes.
 */
export function looksBinary(bytes: Uint8Array, decoded: DecodedText): boolean {
  if (decoded.encoding !== "utf-8") {
    const window = Math.min(decoded.text.length, 4096);
    let controls = 0;
    for (let i = 0; i < window; i++) {
      const code = decoded.text.charCodeAt(i);
      if (code === 0) return true;
      if (isControl(code)) controls += 1;
    }
    return controls > window * 0.1;
  }
  const window = Math.min(bytes.length, 4096);
  let controls = 0;
  for (let i = 0; i < window; i++) {
    if (bytes[i] === 0) return true;
    if (isControl(bytes[i])) controls += 1;
  }
  return controls > window * 0.1;
}

export function normaliseText(text: string): string {
  return (
    text
      .replace(/\r\n?/g, "\n")
      .replace(/[ \t\u00a0]+/g, " ")
      // The blanks beside a line break, never the break itself: a text of line breaks alone is not
      // written again one break at a time. Runs of blanks are single blanks by here.
      .replace(/ \n/g, "\n")
      .replace(/\n /g, "\n")
      .replace(/\n{3,}/g, "\n\n")
      .trim()
  );
}
