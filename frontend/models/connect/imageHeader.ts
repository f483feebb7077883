// The pixel size a PNG or JPEG file states in its header, read without decoding the picture, so a
// large image can be decoded straight to a smaller size.

export interface PixelSize {
  width: number;
  height: number;
}

/** How much of a file to read for its header: a JPEG's size marker follows its metadata segments. */
export const IMAGE_HEADER_BYTES = 256 * 1024;

const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];

function pngSize(view: DataView): PixelSize | null {
  // Signature, then the IHDR chunk: length 13, type, width, height.
  if (view.byteLength < 24 || view.getUint32(8) !== 13 || view.getUint32(12) !== 0x49484452) return null;
  const width = view.getUint32(16);
  const height = view.getUint32(20);
  return width > 0 && height > 0 ? { width, height } : null;
}

// Start-of-frame markers carry the size; C4 (Huffman tables), C8 (reserved) and CC (arithmetic
// coding) share the range but are not frames.
const isStartOfFrame = (marker: number) =>
  marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc;

function jpegSize(view: DataView): PixelSize | null {
  let at = 2; // after the start-of-image marker
  while (at + 1 < view.byteLength) {
    if (view.getUint8(at) !== 0xff) return null;
    const marker = view.getUint8(at + 1);
    if (marker === 0xff) {
      at += 1; // fill byte
      continue;
    }
    at += 2;
    if (marker === 0x01 || (marker >= 0xd0 && marker <= 0xd8)) continue; // no length, no body
    if (marker === 0xd9 || marker === 0xda) return null; // image end or scan data before any frame
    if (at + 2 > view.byteLength) return null;
    const length = view.getUint16(at);
    if (length < 2) return null;
    if (isStartOfFrame(marker)) {
      if (length < 7 || at + 7 > view.byteLength) return null;
      const height = view.getUint16(at + 3);
      const width = view.getUint16(at + 5);
      // A height of 0 is given later in the scan, which is not read here.
      return width > 0 && height > 0 ? { width, height } : null;
    }
    at += length;
  }
  return null;
}

/** The width and height in a PNG or JPEG header, or null for other or damaged files. */
export function imageHeaderSize(bytes: Uint8Array): PixelSize | null {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (bytes.length >= PNG_SIGNATURE.length && PNG_SIGNATURE.every((b, i) => bytes[i] === b)) return pngSize(view);
  if (bytes.length >= 2 && bytes[0] === 0xff && bytes[1] === 0xd8) return jpegSize(view);
  return null;
}
