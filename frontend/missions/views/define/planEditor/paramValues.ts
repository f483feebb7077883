// How param chips show and take values: their order, the compact preview and how an edited text
// becomes the stored value.

import { isFiniteNumber } from "../../../../plan/planTypes";

const LEADING_KEYS = [
  "description",
  "label",
  "target",
  "selector",
  "url",
  "text",
  "prompt",
  "keys",
  "key",
  "duration",
  "durationMs",
  "ms",
] as const;

export const LONG_VALUE_CHARS = 110;
export const PREVIEW_CHARS = 96;

/** The leading keys in their fixed order, then the others in stored order. */
export function orderedParamKeys(params: Record<string, unknown>): string[] {
  const keys = Object.keys(params);
  const leading = LEADING_KEYS.filter((key) => keys.includes(key));
  return [...leading, ...keys.filter((key) => !(LEADING_KEYS as readonly string[]).includes(key))];
}

/** The value as the chip writes it: keys joined by "+", structures as JSON. */
export function paramText(key: string, value: unknown): string {
  if (key === "keys" && Array.isArray(value)) return value.map(String).join("+");
  if (typeof value === "string") return value;
  if (value === undefined) return "";
  return JSON.stringify(value);
}

/** Long or multi-line values show as expandable blocks after the short ones. */
export function isLongValue(key: string, value: unknown): boolean {
  const text = paramText(key, value);
  return text.length >= LONG_VALUE_CHARS || /\r|\n/.test(text);
}

export function previewText(text: string): string {
  const line = text.replace(/\s+/g, " ");
  return line.length > PREVIEW_CHARS ? `${line.slice(0, PREVIEW_CHARS - 1)}…` : line;
}

/**
 * The stored value for an edited text: a number for numeric params (keeping the old value when the
 * text is no finite number), a key list for keys, JSON for structured values (keeping the old value
 * when invalid), text otherwise.
 */
export function parseEditedValue(key: string, text: string, old: unknown): unknown {
  if (isFiniteNumber(old)) {
    const trimmed = text.trim();
    const number = trimmed === "" ? NaN : Number(trimmed);
    return Number.isFinite(number) ? number : old;
  }
  if (key === "keys" && (Array.isArray(old) || text.includes("+"))) {
    return text
      .split("+")
      .map((part) => part.trim())
      .filter((part) => part !== "");
  }
  if (typeof old === "object" && old !== null) {
    try {
      return JSON.parse(text) as unknown;
    } catch {
      return old;
    }
  }
  if (typeof old === "boolean") return text.trim() === "true" ? true : text.trim() === "false" ? false : old;
  return text;
}
