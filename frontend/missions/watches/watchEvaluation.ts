// Whether a watch fires: the value seen now against the one seen last time, both with their white
// space folded; the first value a watch sees only records a baseline.

import type { WatchEvaluation } from "./watchTypes";

/** Values are held and compared as their first characters only. */
export const WATCH_VALUE_CHARS = 4000;

const normalise = (text: string) => text.trim().replace(/\s+/g, " ");

/** The first number in a text, reading "1,5" as 1.5, "1,500" as 1500 and "1.234,56" as 1234.56. */
export function parseWatchNumber(text: string): number | undefined {
  const match = /-?\d[\d.,]*/.exec(text);
  if (!match) return undefined;
  const raw = match[0].replace(/[.,]+$/, "");
  const commas = raw.split(",").length - 1;
  const dots = raw.split(".").length - 1;
  let decimal: "," | "." | null = null;
  if (commas > 0 && dots > 0) decimal = raw.lastIndexOf(",") > raw.lastIndexOf(".") ? "," : ".";
  else if (commas + dots === 1) {
    const mark = commas === 1 ? "," : ".";
    decimal = raw.length - raw.indexOf(mark) - 1 === 3 ? null : mark;
  }
  const digits =
    decimal === ","
      ? raw.replace(/\./g, "").replace(",", ".")
      : decimal === "."
        ? raw.replace(/,/g, "")
        : raw.replace(/[.,]/g, "");
  const value = Number(digits);
  return Number.isFinite(value) ? value : undefined;
}

export function evaluateWatch(
  watch: { mode: string; expected?: string },
  previous: string | null,
  nextValue: string,
): WatchEvaluation {
  const prev = previous === null ? null : normalise(previous);
  const next = normalise(nextValue);
  const result = (fired: boolean, reason: string): WatchEvaluation => ({ prev, next, fired, reason });
  switch (watch.mode) {
    case "any_change":
      if (prev === null) return result(false, "baseline recorded");
      return prev !== next ? result(true, "value changed") : result(false, "no change");
    case "contains":
    case "not_contains": {
      const expected = watch.expected ?? "";
      if (!expected) return result(false, "no expected value configured");
      const quoted = `"${expected}"`;
      const wantsIt = watch.mode === "contains";
      const holds = (text: string) => text.includes(expected) === wantsIt;
      if (!holds(next)) return result(false, wantsIt ? `still missing ${quoted}` : `still contains ${quoted}`);
      if (prev === null) return result(false, "baseline recorded");
      if (holds(prev)) return result(false, wantsIt ? `already contained ${quoted}` : `already missing ${quoted}`);
      return result(true, wantsIt ? `now contains ${quoted}` : `no longer contains ${quoted}`);
    }
    case "increased":
    case "decreased": {
      if (prev === null) return result(false, "baseline recorded");
      const a = parseWatchNumber(prev);
      const b = parseWatchNumber(next);
      if (a === undefined || b === undefined) return result(false, "no comparable number in the captured value");
      const rising = watch.mode === "increased";
      if (rising ? b > a : b < a) return result(true, `${rising ? "rose" : "fell"} ${a} → ${b}`);
      return result(false, `no ${rising ? "rise" : "fall"} (${a} → ${b})`);
    }
    default:
      return result(false, "unknown watch mode");
  }
}

/** A value for a notice: none as "(none)", a long one cut to 80 characters. */
export function shortWatchValue(value: string | null): string {
  if (value === null) return "(none)";
  return value.length > 80 ? `${value.slice(0, 80)}…` : value;
}
