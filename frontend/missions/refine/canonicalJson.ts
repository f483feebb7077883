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
