// A small ZIP reader: the central directory, stored and raw-deflate entries through the
// platform's decompression stream. Sizes in the archive are claims: inflation stops as soon as
// the output passes what the entry may hold.

export const MAX_PART_BYTES = 33_554_432;

export interface ZipEntry {
  name: string;
  method: number;
  compressedSize: number;
  uncompressedSize: number;
  localHeaderOffset: number;
}

const EOCD_SIZE = 22;
const CENTRAL_FIXED = 46;
const LOCAL_FIXED = 30;

export function startsWithLocalHeader(bytes: Uint8Array): boolean {
  return bytes.length >= 4 && bytes[0] === 0x50 && bytes[1] === 0x4b && bytes[2] === 0x03 && bytes[3] === 0x04;
}

function findEndOfDirectory(view: DataView): number {
  const last = view.byteLength - EOCD_SIZE;
  for (let at = last; at >= 0 && at >= last - 65_535; at--) if (view.getUint32(at, true) === 0x06054b50) return at;
  return -1;
}

/** The entries of the central directory; an archive without a readable one has none. */
export function readZipDirectory(bytes: Uint8Array): ZipEntry[] {
  if (bytes.length < EOCD_SIZE) return [];
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const end = findEndOfDirectory(view);
  if (end < 0) return [];
  const count = view.getUint16(end + 10, true);
  const size = view.getUint32(end + 12, true);
  const offset = view.getUint32(end + 16, true);
  if (offset + size > bytes.length) return [];
  const names = new TextDecoder("utf-8");
  const entries: ZipEntry[] = [];
  let at = offset;
  while (entries.length < count && at + CENTRAL_FIXED <= bytes.length && view.getUint32(at, true) === 0x02014b50) {
    const nameLength = view.getUint16(at + 28, true);
    const extraLength = view.getUint16(at + 30, true);
    const commentLength = view.getUint16(at + 32, true);
    if (at + CENTRAL_FIXED + nameLength > bytes.length) break;
    entries.push({
      name: names.decode(bytes.subarray(at + CENTRAL_FIXED, at + CENTRAL_FIXED + nameLength)),
      method: view.getUint16(at + 10, true),
      compressedSize: view.getUint32(at + 20, true),
      uncompressedSize: view.getUint32(at + 24, true),
      localHeaderOffset: view.getUint32(at + 42, true),
    });
    at += CENTRAL_FIXED + nameLength + extraLength + commentLength;
  }
  return entries;
}

async function inflateRaw(data: Uint8Array, limit: number, name: string): Promise<Uint8Array> {
  const Decompression = (globalThis as { DecompressionStream?: typeof DecompressionStream }).DecompressionStream;
  if (typeof Decompression !== "function") throw new Error("DecompressionStream is not available in this runtime");
  const stream = new Decompression("deflate-raw");
  const writer = stream.writable.getWriter();
  const reader = stream.readable.getReader();
  const writing = writer
    .write(data as Uint8Array<ArrayBuffer>)
    .then(() => writer.close())
    .catch(() => undefined);
  const chunks: Uint8Array[] = [];
  let total = 0;
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      total += value.length;
      if (total > limit) throw new Error(`zip entry ${name} exceeds ${limit} bytes`);
      chunks.push(value);
    }
  } catch (error) {
    await reader.cancel().catch(() => undefined);
    throw error;
  }
  await writing;
  const out = new Uint8Array(total);
  let at = 0;
  for (const chunk of chunks) {
    out.set(chunk, at);
    at += chunk.length;
  }
  return out;
}

/** The bytes of one entry, at most `cap` of them (and never more than the entry declares). */
export async function readZipEntry(bytes: Uint8Array, entry: ZipEntry, cap: number): Promise<Uint8Array> {
  const { name } = entry;
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const local = entry.localHeaderOffset;
  if (local + LOCAL_FIXED > bytes.length || view.getUint32(local, true) !== 0x04034b50)
    throw new Error(`corrupt zip: bad local header for ${name}`);
  if (entry.uncompressedSize > cap) throw new Error(`zip entry ${name} exceeds ${cap} bytes`);
  const start = local + LOCAL_FIXED + view.getUint16(local + 26, true) + view.getUint16(local + 28, true);
  const end = start + entry.compressedSize;
  if (end > bytes.length) throw new Error(`corrupt zip: truncated data for ${name}`);
  const data = bytes.subarray(start, end);
  if (entry.method === 0) {
    if (data.length > cap) throw new Error(`zip entry ${name} exceeds ${cap} bytes`);
    return data;
  }
  if (entry.method === 8) return inflateRaw(data, Math.min(entry.uncompressedSize, cap), name);
  throw new Error(`unsupported zip method ${entry.method} for ${name}`);
}
