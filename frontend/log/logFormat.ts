// Turning arbitrary values into log text, and keeping secrets out of that text.

export const LOG_VALUE_MAX = 12000;
export const CONSOLE_ARG_MAX = 4000;
export const REDACTED = "[redacted]";

/** `text` cut at `max` characters, an ellipsis marking the cut. */
export function cut(text: string, max: number): string {
  return text.length > max ? `${text.slice(0, max)}…` : text;
}

export function formatLogValue(value: unknown, max = LOG_VALUE_MAX): string {
  if (value instanceof Error) {
    const head = `${value.name}: ${value.message}`;
    return value.stack ? `${head}\n\n${value.stack}` : head;
  }
  if (typeof value === "string") return cut(value, max);
  try {
    const json = JSON.stringify(value, null, 2);
    if (json !== undefined) return cut(json, max);
  } catch {
    // cycles, BigInt and the like fall through to the plain text form
  }
  return String(value);
}

const SECRET_PATTERNS: [RegExp, string][] = [
  [/(Bearer\s+)[^\s"',;]+/gi, `$1${REDACTED}`],
  [/(x-api-key["']?\s*[:=]\s*["']?)[^\s"',;&}]+/gi, `$1${REDACTED}`],
  [/(key=)[^&\s"'#]+/gi, `$1${REDACTED}`],
];

/** Replaces every given secret, and Authorization-style values, with "[redacted]". */
export function redactSecrets(text: string, secrets: readonly string[]): string {
  let result = text;
  // Longest first, so a key that contains another is replaced whole.
  for (const secret of [...secrets].filter(Boolean).sort((a, b) => b.length - a.length)) {
    result = result.split(secret).join(REDACTED);
  }
  for (const [pattern, replacement] of SECRET_PATTERNS) result = result.replace(pattern, replacement);
  return result;
}
