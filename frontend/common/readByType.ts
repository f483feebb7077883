// Small readers for stored and imported records, which are outside input: each takes one member by
// its type and answers the fallback for any other shape.

type Json = Record<string, unknown>;

const isRecord = (value: unknown): value is Json =>
  typeof value === "object" && value !== null && !Array.isArray(value);
const isNumber = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

export const textOr = <T>(value: unknown, fallback: T): string | T => (typeof value === "string" ? value : fallback);
export const numberOr = <T>(value: unknown, fallback: T): number | T => (isNumber(value) ? value : fallback);
export const oneOf = <T extends string>(names: readonly T[], value: unknown): T | undefined =>
  names.includes(value as T) ? (value as T) : undefined;

/** How deep a stored value may nest where no reader gives it a shape (params, members kept as stored). */
export const STORED_DEPTH_MAX = 64;

/** Whether a value nests no deeper than `max` levels of lists and objects; counted without recursion. */
export function nestedWithin(value: unknown, max = STORED_DEPTH_MAX): boolean {
  const pending: [unknown, number][] = [[value, 0]];
  while (pending.length > 0) {
    const [node, depth] = pending.pop()!;
    if (typeof node !== "object" || node === null) continue;
    if (depth >= max) return false;
    for (const child of Object.values(node)) pending.push([child, depth + 1]);
  }
  return true;
}

/**
 * The stored members no reader knows, kept as stored; one nested past what the page can copy is
 * left out, since every copy of the record would fail on it.
 */
export function unknownMembers(stored: Json, known: readonly string[]): Json {
  return Object.fromEntries(
    Object.entries(stored).filter(([key, value]) => !known.includes(key) && nestedWithin(value)),
  );
}

/** Sets `key` only when the value is present, so absent members stay absent. */
export function put<T extends object, K extends keyof T>(target: T, key: K, value: T[K] | undefined): void {
  if (value !== undefined) target[key] = value;
}

/** The entries of a stored list that `read` makes whole; anything but a list reads as empty. */
export function readEach<T>(value: unknown, read: (entry: unknown) => T | null | undefined): T[] {
  if (!Array.isArray(value)) return [];
  const kept: T[] = [];
  for (const entry of value) {
    const item = read(entry);
    if (item !== null && item !== undefined) kept.push(item);
  }
  return kept;
}

/** The texts of a stored list; anything else reads as empty. */
export function textList(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((entry): entry is string => typeof entry === "string") : [];
}

/** A record of numbers only; anything else reads as empty. */
export function numberRecord(value: unknown): Record<string, number> {
  if (!isRecord(value)) return {};
  return Object.fromEntries(Object.entries(value).filter((entry): entry is [string, number] => isNumber(entry[1])));
}
