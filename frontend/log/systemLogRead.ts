// The stored system log read back by type. Local storage is outside input: an entry written by an
// earlier version, or by hand, may hold any shape in any member, and the System Logs tab draws
// every member as text.

import type { LogLevel } from "../common/logSink";
import { oneOf, readEach, textOr } from "../common/readByType";
import { LOG_VALUE_MAX, cut } from "./logFormat";
import type { SystemLogEntry } from "./systemLogService";

const LEVELS: readonly LogLevel[] = ["error", "warn", "info"];

/**
 * A member that should be text: a text as stored, nothing for null or absent, anything else in its
 * compact JSON form cut as the log cuts values (compact, since a deeply nested value indented would
 * grow with the square of its depth).
 */
function textOf(value: unknown): string | undefined {
  if (typeof value === "string") return value;
  if (value === null || value === undefined) return undefined;
  let text: string | undefined;
  try {
    text = JSON.stringify(value);
  } catch {
    // too deep for the page to write out, or not data at all
  }
  text ??= String(value);
  return cut(text, LOG_VALUE_MAX);
}

/** One stored entry, or nothing for what is not an object; an unknown level reads as "info". */
export function readLogEntry(stored: unknown, index: number): SystemLogEntry | null {
  if (typeof stored !== "object" || stored === null || Array.isArray(stored)) return null;
  const record = stored as Record<string, unknown>;
  const entry: SystemLogEntry = {
    id: textOr(record.id, `stored-${index}`),
    ts: textOr(record.ts, ""),
    level: oneOf(LEVELS, record.level) ?? "info",
    source: textOf(record.source) ?? "",
    message: textOf(record.message) ?? "",
  };
  const detail = textOf(record.detail);
  const stack = textOf(record.stack);
  if (detail) entry.detail = detail;
  if (stack) entry.stack = stack;
  return entry;
}

/** The stored list, its newest `max` entries read by type; anything but a list reads as empty. */
export function readLogEntries(stored: unknown, max: number): SystemLogEntry[] {
  let index = 0;
  return readEach(stored, (entry) => readLogEntry(entry, index++)).slice(-max);
}
