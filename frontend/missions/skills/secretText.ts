// Whether a text holds a secret's value, whatever its case: screens and fingerprints change the
// case of what was typed (a fingerprint is lower-cased, a heading may be upper-cased), and the
// same value may sit inside a longer text. A value of one or two characters would be found inside
// almost every word, so it counts only where it stands whole; anything longer counts anywhere.

/** Below this many characters a secret counts only where it stands whole (not inside a word or number). */
export const SHORT_SECRET_CHARS = 3;
export const SECRET_MASK = "[secret]";

/** Case-folded and compatibility-normalised: "Straße", "STRASSE" and "strasse" fold alike. */
export function foldText(text: string): string {
  return text.normalize("NFKC").toUpperCase().toLowerCase().normalize("NFKC");
}

const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

/** A matcher of one secret over folded texts; null for a value with nothing to hide. */
export function secretMatcher(secret: string): ((text: string) => boolean) | null {
  const folded = foldText(secret.trim());
  if (folded === "") return null;
  if (Array.from(folded).length >= SHORT_SECRET_CHARS) return (text) => foldText(text).includes(folded);
  const standing = new RegExp(`(?<![\\p{L}\\p{N}\\p{M}])${escapeRegExp(folded)}(?![\\p{L}\\p{N}\\p{M}])`, "u");
  return (text) => standing.test(foldText(text));
}

export function holdsSecret(text: string, secret: string): boolean {
  return secretMatcher(secret)?.(text) ?? false;
}

type TextTest = (text: string) => boolean;

/** Every string value of a JSON-like record, at any depth (keys are the record's own shape). */
export function someText(value: unknown, test: TextTest, skipKeys: ReadonlySet<string> = new Set()): boolean {
  const stack: unknown[] = [value];
  while (stack.length > 0) {
    const next = stack.pop();
    if (typeof next === "string") {
      if (test(next)) return true;
    } else if (Array.isArray(next)) stack.push(...next);
    else if (typeof next === "object" && next !== null)
      for (const [key, member] of Object.entries(next)) if (!skipKeys.has(key)) stack.push(member);
  }
  return false;
}

/** A test that finds any of the secrets; null when none has anything to hide. */
export function anySecret(secrets: readonly string[]): TextTest | null {
  const matchers = secrets.map(secretMatcher).filter((m): m is TextTest => m !== null);
  return matchers.length === 0 ? null : (text) => matchers.some((m) => m(text));
}

/** A copy of the record with every string that holds one of the secrets replaced by the mask. */
export function maskSecretTexts<T>(value: T, secrets: readonly string[]): T {
  const holds = anySecret(secrets);
  if (!holds) return value;
  const mask = (node: unknown): unknown => {
    if (typeof node === "string") return holds(node) ? SECRET_MASK : node;
    if (Array.isArray(node)) return node.map(mask);
    if (typeof node === "object" && node !== null)
      return Object.fromEntries(Object.entries(node).map(([key, member]) => [key, mask(member)]));
    return node;
  };
  return mask(value) as T;
}
