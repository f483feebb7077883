// The content hash Tailor uses everywhere (documents, corpora, ids): two 32-bit FNV-1a hashes
// over the same bytes with different offset bases, 16 hex digits. A text contributes each UTF-16
// code unit as two bytes, low byte first; a set of texts is sorted and joined with "|".

const PRIME = 16777619;
const BASIS_A = 2166136261;
const BASIS_B = 2538058380;

const hex8 = (value: number) => (value >>> 0).toString(16).padStart(8, "0");

function hashBytes(bytes: Uint8Array): string {
  let a = BASIS_A;
  let b = BASIS_B;
  for (let i = 0; i < bytes.length; i++) {
    a = Math.imul(a ^ bytes[i], PRIME);
    b = Math.imul(b ^ bytes[i], PRIME);
  }
  return hex8(a) + hex8(b);
}

function hashText(text: string): string {
  let a = BASIS_A;
  let b = BASIS_B;
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    const low = unit & 0xff;
    const high = unit >>> 8;
    a = Math.imul(Math.imul(a ^ low, PRIME) ^ high, PRIME);
    b = Math.imul(Math.imul(b ^ low, PRIME) ^ high, PRIME);
  }
  return hex8(a) + hex8(b);
}

/** The hash of bytes, of a text, or of a set of texts (order does not matter). */
export function contentHash(value: Uint8Array | string | readonly string[]): string {
  if (value instanceof Uint8Array) return hashBytes(value);
  if (typeof value === "string") return hashText(value);
  return hashText([...value].sort().join("|"));
}

/** prefix + "_" + the name as a slug of at most 48 characters; a name without one gets a hash. */
export function slugId(prefix: string, name: string): string {
  const slug = name
    .trim()
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "_")
    .replace(/^_+|_+$/g, "")
    .slice(0, 48);
  return `${prefix}_${slug || contentHash(name).slice(0, 8)}`;
}

/** The id of a contradiction over a process's field between two documents (either order). */
export function contradictionId(processId: string, field: string, documentA: string, documentB: string): string {
  return `ctr_${processId}_${field}_${contentHash([documentA, documentB]).slice(0, 6)}`;
}
