// The list inside an imported file: the file may be the list itself or an object holding it under
// one field; anything else is refused with the text the import shows.

export type ImportedList = { ok: true; list: unknown[] } | { ok: false; error: string };

export function readImportedList(text: string, field: string): ImportedList {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return { ok: false, error: "Invalid JSON" };
  }
  if (Array.isArray(parsed)) return { ok: true, list: parsed };
  const held = typeof parsed === "object" && parsed !== null ? (parsed as Record<string, unknown>)[field] : undefined;
  if (Array.isArray(held)) return { ok: true, list: held };
  return { ok: false, error: `Expected an array or { ${field}: [...] }` };
}
