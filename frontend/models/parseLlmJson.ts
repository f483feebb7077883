// Lenient parsing of model replies that should hold JSON: a fixed ladder of repairs, cheapest
// first. The label names the call site and shows only in the failure message.

import { jsonrepair } from "jsonrepair";

// `cutOff`: the repair parser had to close strings, lists or objects the text left open at its end.
type Found = { value: unknown; cutOff?: true } | null;

/** A lenient parse's value, and whether the reply ended before its JSON did. */
export interface LlmJsonReading {
  value: unknown;
  cutOff: boolean;
}

function strip(text: string): string {
  return text
    .trim()
    .replace(/^\uFEFF/, "")
    .trim();
}

function unfence(text: string): string {
  let out = strip(text);
  if (out.startsWith("```")) {
    out = out.replace(/^```[A-Za-z0-9_-]*\s*/, "");
    out = out.replace(/\s*`{3,}\s*$/, "");
    out = out.trim();
  }
  return out;
}

function fromFirstFence(text: string): string {
  const stripped = strip(text);
  const at = stripped.indexOf("```");
  return unfence(at > 0 ? stripped.slice(at) : stripped);
}

function fromFirstBracket(text: string): string {
  const brace = text.indexOf("{");
  const bracket = text.indexOf("[");
  const candidates = [brace, bracket].filter((i) => i >= 0);
  if (candidates.length === 0) return text;
  const first = Math.min(...candidates);
  return first > 0 ? text.slice(first) : text;
}

function balancedObject(text: string): string | null {
  const start = text.indexOf("{");
  if (start < 0) return null;
  let depth = 0;
  let inString = false;
  for (let i = start; i < text.length; i++) {
    const c = text[i];
    if (inString) {
      if (c === "\\") i++;
      else if (c === '"') inString = false;
      continue;
    }
    if (c === '"') inString = true;
    else if (c === "{") depth++;
    else if (c === "}") {
      depth--;
      if (depth === 0) return text.slice(start, i + 1);
    }
  }
  return null;
}

function dropTrailingCommas(text: string): string {
  let out = text;
  for (let pass = 0; pass < 8; pass++) {
    const next = out.replace(/,(\s*[}\]])/g, "$1");
    if (next === out) break;
    out = next;
  }
  return out;
}

function undefinedToNull(text: string): string {
  return text.replace(/:\s*undefined\b/g, ": null").replace(/,\s*undefined\b/g, ", null");
}

function straightenQuotes(text: string): string {
  return text.replace(/[\u201C\u201D]/g, '"').replace(/[\u2018\u2019]/g, "'");
}

function plainParse(text: string): Found {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (value === null) return null;
  if (typeof value === "string") {
    const inner = value.trim();
    if ((inner.startsWith("{") && inner.endsWith("}")) || (inner.startsWith("[") && inner.endsWith("]"))) {
      try {
        const parsed: unknown = JSON.parse(inner);
        return parsed === null ? { value } : { value: parsed };
      } catch {
        return { value };
      }
    }
  }
  return { value };
}

// Where the first value of a JSON-shaped text ends (strings respected), or -1 when it never does.
function firstValueEnd(text: string): number {
  let depth = 0;
  let inString = false;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (inString) {
      if (c === "\\") i++;
      else if (c === '"') {
        inString = false;
        if (depth === 0) return i;
      }
    } else if (c === '"') inString = true;
    else if (c === "{" || c === "[") depth++;
    else if (c === "}" || c === "]") {
      depth--;
      if (depth === 0) return i;
    }
  }
  return -1;
}

// The repair parser also turns prose into a list of strings, which would end the ladder with a
// wrong value, so it only gets texts that begin as JSON does. A reply cut off mid-way is what it
// mends; a complete value followed by prose ("[1,2] Hope this helps.") is left to the later rungs.
function repairable(text: string): boolean {
  const t = text.trim();
  if (!/^[{["]/.test(t)) return false;
  if (/[}\]"]$/.test(t)) return true;
  return firstValueEnd(t) === -1;
}

function repairedParse(text: string): Found {
  const plain = plainParse(text);
  if (plain) return plain;
  if (!repairable(text)) return null;
  let repaired: Found;
  try {
    repaired = plainParse(jsonrepair(text));
  } catch {
    return null;
  }
  return repaired && firstValueEnd(text.trim()) === -1 ? { ...repaired, cutOff: true } : repaired;
}

function attemptOnce(text: string): Found {
  const direct = repairedParse(text);
  if (direct) return direct;
  const noCommas = dropTrailingCommas(text);
  if (noCommas !== text) {
    const found = repairedParse(noCommas);
    if (found) return found;
  }
  const nulled = undefinedToNull(text);
  if (nulled !== text) {
    const found = repairedParse(nulled) ?? repairedParse(dropTrailingCommas(nulled));
    if (found) return found;
  }
  return null;
}

function attempt(text: string): Found {
  const found = attemptOnce(text);
  if (found) return found;
  const straight = straightenQuotes(text);
  return straight !== text ? attemptOnce(straight) : null;
}

function preview(input: string): string {
  const cut = input.length > 280 ? `${input.slice(0, 280)}…` : input;
  return cut.replace(/\s+/g, " ").trim();
}

/** The lenient parse, telling whether it mended a reply cut off before its end. */
export function readLlmJson(text: unknown, label?: string): LlmJsonReading {
  const suffix = label ? ` (${label})` : "";
  if (typeof text !== "string") throw new Error(`parseLlmJson: expected string${suffix}`);
  const stripped = strip(text);
  const rungs: Array<() => Found> = [
    () => attempt(stripped),
    () => {
      const fenced = fromFirstFence(stripped);
      return fenced !== stripped ? attempt(fenced) : null;
    },
    () => attempt(unfence(stripped)),
    () => attempt(fromFirstBracket(unfence(stripped))),
    () => attempt(fromFirstBracket(fromFirstFence(stripped))),
    () => {
      const balanced = balancedObject(fromFirstFence(stripped));
      return balanced === null ? null : attempt(balanced);
    },
    () => {
      const fenced = fromFirstFence(stripped);
      const first = fenced.indexOf("{");
      const last = fenced.lastIndexOf("}");
      return first >= 0 && last > first ? attempt(fenced.slice(first, last + 1)) : null;
    },
    () => {
      const block = /```(?:json)?\s+([\s\S]*?)```/.exec(stripped);
      return block ? attempt(block[1].trim()) : null;
    },
  ];
  for (const rung of rungs) {
    const found = rung();
    if (found) return { value: found.value, cutOff: found.cutOff === true };
  }
  throw new Error(`Could not parse JSON${suffix}. Preview: ${preview(text)}`);
}

export function parseLlmJson(text: unknown, label?: string): unknown {
  return readLlmJson(text, label).value;
}

export function parseLlmJsonToText(text: unknown, label?: string): string {
  return JSON.stringify(parseLlmJson(text, label));
}

/**
 * A structured reply as the model service hands it on: compact JSON, except that a reply cut off
 * before its end stays as it came, so the caller's own parse sees the cut and may refuse it.
 */
export function structuredReplyText(text: unknown, label?: string): string {
  const reading = readLlmJson(text, label);
  return reading.cutOff && typeof text === "string" ? strip(text) : JSON.stringify(reading.value);
}
