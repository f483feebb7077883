// Small text and time helpers the composed documents share.

import type { Cadence } from "../orgModel/orgModelTypes";

const CADENCE_SENTENCES: Partial<Record<Cadence, string>> = {
  daily: "This happens daily.",
  weekly: "This happens weekly.",
  monthly: "This happens monthly.",
  quarterly: "This happens quarterly.",
  event: "This happens as needed, each time it is triggered.",
};

export function cadenceSentence(cadence: Cadence | undefined): string | undefined {
  return cadence ? CADENCE_SENTENCES[cadence] : undefined;
}

/** White space collapsed and trimmed; a longer text keeps n − 1 characters and "…". */
export function cutText(text: string, n: number): string {
  const flat = text.replace(/\s+/g, " ").trim();
  return flat.length > n ? `${flat.slice(0, n - 1)}…` : flat;
}

/** An export's time: a large number is milliseconds, a smaller one seconds; a text is a date. */
export function exportTime(value: unknown): number | undefined {
  if (typeof value === "number" && Number.isFinite(value))
    return value > 100_000_000_000 ? value : Math.round(value * 1000);
  if (typeof value === "string") {
    const parsed = Date.parse(value);
    return Number.isFinite(parsed) ? parsed : undefined;
  }
  return undefined;
}

/** Year-month-day in UTC, or the fallback when there is no usable time. */
export function isoDay(ms: number | undefined, fallback: string): string {
  if (ms === undefined || !Number.isFinite(ms)) return fallback;
  const date = new Date(ms);
  return Number.isNaN(date.getTime()) ? fallback : date.toISOString().slice(0, 10);
}

/** Whole seconds (rounded) as m:ss. */
export function minutesSeconds(ms: number): string {
  const total = Math.max(0, Math.round(ms / 1000));
  return `${Math.floor(total / 60)}:${String(total % 60).padStart(2, "0")}`;
}

/** "title (process)", or whichever of the two there is; the process shown without ".exe". */
export function windowLabel(title: string | undefined, process: string | undefined, titleLimit: number): string {
  const cutTitle = title ? cutText(title, titleLimit) : "";
  const name = (process ?? "").replace(/\.exe$/i, "").trim();
  if (cutTitle && name && !cutTitle.toLowerCase().includes(name.toLowerCase())) return `${cutTitle} (${name})`;
  return cutTitle || name;
}

export const plural = (count: number, word: string) => `${count} ${word}${count === 1 ? "" : "s"}`;
