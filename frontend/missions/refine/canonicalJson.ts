// JSON text with object keys sorted at every depth, so equal values give equal text.

function sortKeys(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(sortKeys);
  if (typeof value !== "object" || value === null) return value;
  const record = value as Record<string, unknown>;
  const sorted: Record<string, unknown> = {};
  for (const key of Object.keys(record).sort()) sorted[key] = sortKeys(record[key]);
  return sorted;
}

/** Canonical JSON of a value; undefined (which has no JSON) answers undefined. */
export function canonicalJson(value: unknown): string | undefined {
  return JSON.stringify(sortKeys(value));
}

/** Canonical JSON, or null for a value too deep to write out (a hostile plan can nest without end). */
export function safeCanonicalJson(value: unknown): string | undefined | null {
  try {
    return canonicalJson(value);
  } catch {
    return null;
  }
}

/** Whether two values have the same canonical JSON; a value that cannot be written out differs from all. */
export function sameJsonValue(a: unknown, b: unknown): boolean {
  if (Object.is(a, b)) return true;
  const left = safeCanonicalJson(a);
  const right = safeCanonicalJson(b);
  return left !== null && right !== null && left === right;
}
