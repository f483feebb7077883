// Double-brace placeholders in step params: {{name}}, {{name.field}}, filters after "|" and a fallback
// after "||". Values come from a map of captured outputs; nothing here asks a model.

import { COMMAND_PARAM_KEYS, isCommandStep } from "./actionVocabulary";
import { isPlainObject, type PhaseOutput } from "./planTypes";

const PLACEHOLDER_SOURCE = String.raw`\{\{\s*([A-Za-z0-9_-]+)(?:\.([A-Za-z0-9_\- ]+))?((?:\s*\|(?!\|)\s*[A-Za-z_]+)*)(?:\s*\|\|\s*([^{}]*?))?\s*\}\}`;

function placeholderPattern(): RegExp {
  return new RegExp(PLACEHOLDER_SOURCE, "g");
}

const PLACEHOLDER_TEST = new RegExp(PLACEHOLDER_SOURCE);

export type PlaceholderSources = ReadonlyMap<string, PhaseOutput> | Readonly<Record<string, PhaseOutput>>;

export interface PlaceholderSubstitution<T> {
  params: T;
  /** Placeholder texts that were replaced. */
  substituted: string[];
  /** Placeholder texts left as written. */
  unresolved: string[];
  /** Placeholders left as written because they sit in program text (also listed in `unresolved`). */
  withheld: string[];
}

export interface SubstitutionOptions {
  /**
   * The step's action. Program text of shell, exec and code steps (also steps whose params name such a
   * `type`) is never filled from captures.
   */
  action?: string;
}

/** True when the text holds at least one placeholder. */
export function textHasPlaceholder(text: string): boolean {
  return PLACEHOLDER_TEST.test(text);
}

/** Where each placeholder's name (with its field) sits in the text, so an editor can swap it alone. */
export function placeholderNameSpans(text: string): { name: string; start: number; end: number }[] {
  const spans: { name: string; start: number; end: number }[] = [];
  for (const match of text.matchAll(placeholderPattern())) {
    const name = match[2] !== undefined ? `${match[1]}.${match[2]}` : match[1];
    const start = (match.index ?? 0) + (/^\{\{\s*/.exec(match[0])?.[0].length ?? 2);
    spans.push({ name, start, end: start + name.length });
  }
  return spans;
}

/** True when any string anywhere in the value (arrays and nested objects included) holds a placeholder. */
export function hasPlaceholders(value: unknown): boolean {
  if (typeof value === "string") return textHasPlaceholder(value);
  if (Array.isArray(value)) return value.some(hasPlaceholders);
  if (isPlainObject(value)) return Object.values(value).some(hasPlaceholders);
  return false;
}

function firstLine(text: string): string {
  for (const line of text.split(/\r?\n/)) if (line.trim() !== "") return line.trim();
  return "";
}

// A run with thousands separators wins over a plain number starting at the same place.
const NUMBER_PATTERN = /(-?\d{1,3}(?:,\d{3})+(?:\.\d+)?)|(-?\d+(?:[.,]\d+)?)/;

function firstNumber(text: string): string {
  const match = NUMBER_PATTERN.exec(text);
  if (!match) return "";
  return match[1] !== undefined ? match[1].replace(/,/g, "") : match[2].replace(",", ".");
}

const FILTERS: Readonly<Record<string, (text: string) => string>> = {
  trim: (text) => text.trim(),
  upper: (text) => text.toUpperCase(),
  lower: (text) => text.toLowerCase(),
  first_line: firstLine,
  digits: (text) => text.replace(/\D+/g, ""),
  number: firstNumber,
};

/** Applies filters left to right; names it does not know are skipped. */
export function applyTemplateFilters(text: string, filters: readonly string[]): string {
  let value = text;
  for (const raw of filters) {
    const name = raw.trim().toLowerCase();
    if (Object.hasOwn(FILTERS, name)) value = FILTERS[name](value);
  }
  return value;
}

function lookupSource(sources: PlaceholderSources, name: string): PhaseOutput | undefined {
  if (sources instanceof Map) return sources.get(name);
  const record = sources as Readonly<Record<string, PhaseOutput>>;
  return Object.hasOwn(record, name) ? record[name] : undefined;
}

function outputValue(output: PhaseOutput | undefined, name: string, field: string | undefined): string | undefined {
  if (!output) return undefined;
  const data = isPlainObject(output.extractedData) ? output.extractedData : {};
  const raw = typeof output.rawContent === "string" ? output.rawContent : "";
  if (field !== undefined) {
    const key = field.trim();
    if (Object.hasOwn(data, key) && typeof data[key] === "string") return data[key] as string;
    if (key === "raw") return raw;
    return undefined;
  }
  const own = Object.hasOwn(data, name) ? data[name] : undefined;
  if (typeof own === "string" && own !== "") return own;
  const strings = Object.values(data).filter((v): v is string => typeof v === "string");
  const nonEmpty = strings.filter((v) => v !== "");
  if (nonEmpty.length === 1) return nonEmpty[0];
  if (raw !== "") return raw;
  if (strings.length > 0) return JSON.stringify(data);
  return "";
}

interface TextResult {
  text: string;
  substituted: string[];
  unresolved: string[];
}

/** Fills every placeholder of one text. */
export function substituteText(text: string, sources: PlaceholderSources): TextResult {
  const substituted: string[] = [];
  const unresolved: string[] = [];
  const result = text.replace(
    placeholderPattern(),
    (whole, name: string, field?: string, filters?: string, fallback?: string) => {
      const value = outputValue(lookupSource(sources, name), name, field);
      if (value !== undefined && value !== "") {
        const filterNames = (filters ?? "").split("|").slice(1);
        const shaped = applyTemplateFilters(value, filterNames);
        if (shaped !== "") {
          substituted.push(whole);
          return shaped;
        }
      }
      if (fallback !== undefined && fallback.trim() !== "") {
        substituted.push(whole);
        return fallback.trim();
      }
      unresolved.push(whole);
      return whole;
    },
  );
  return { text: result, substituted, unresolved };
}

function collectPlaceholders(value: unknown, into: string[]): void {
  if (typeof value === "string") {
    for (const match of value.matchAll(placeholderPattern())) into.push(match[0]);
  } else if (Array.isArray(value)) {
    for (const item of value) collectPlaceholders(item, into);
  } else if (isPlainObject(value)) {
    for (const item of Object.values(value)) collectPlaceholders(item, into);
  }
}

function copyJson(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(copyJson);
  if (isPlainObject(value)) {
    const copy: Record<string, unknown> = {};
    for (const [key, item] of Object.entries(value)) copy[key] = copyJson(item);
    return copy;
  }
  return value;
}

function walk(value: unknown, sources: PlaceholderSources, out: TextResult): unknown {
  if (typeof value === "string") {
    const filled = substituteText(value, sources);
    out.substituted.push(...filled.substituted);
    out.unresolved.push(...filled.unresolved);
    return filled.text;
  }
  if (Array.isArray(value)) return value.map((item) => walk(item, sources, out));
  if (isPlainObject(value)) {
    const copy: Record<string, unknown> = {};
    for (const [key, item] of Object.entries(value)) copy[key] = walk(item, sources, out);
    return copy;
  }
  return value;
}

/**
 * Substitutes placeholders throughout a params structure and answers a new structure.
 * For shell, exec and code steps the program text stays exactly as written: captured page text
 * must never be able to change what command runs.
 */
export function substitutePlaceholders<T>(
  params: T,
  sources: PlaceholderSources,
  options: SubstitutionOptions = {},
): PlaceholderSubstitution<T> {
  const out: TextResult = { text: "", substituted: [], unresolved: [] };
  const withheld: string[] = [];
  if (isPlainObject(params) && isCommandStep(options.action, params)) {
    const copy: Record<string, unknown> = {};
    for (const [key, item] of Object.entries(params)) {
      if ((COMMAND_PARAM_KEYS as readonly string[]).includes(key)) {
        collectPlaceholders(item, withheld);
        copy[key] = copyJson(item);
      } else {
        copy[key] = walk(item, sources, out);
      }
    }
    out.unresolved.push(...withheld);
    return { params: copy as T, substituted: out.substituted, unresolved: out.unresolved, withheld };
  }
  const filled = walk(params, sources, out) as T;
  return { params: filled, substituted: out.substituted, unresolved: out.unresolved, withheld };
}
