// How productive a run's captures were: attempts by kind, characters gathered, keys stored and
// which of them a later placeholder read.

import { isPlainObject, type PhaseOutput } from "../../plan/planTypes";
import type { CaptureStats } from "../../plan/runTypes";

export function emptyCaptureStats(): CaptureStats {
  return { attempted: 0, byKind: {}, charsGathered: 0, keysStored: [], keysConsumed: [] };
}

function charsOf(output: PhaseOutput): number {
  if (typeof output.rawContent === "string" && output.rawContent !== "") return output.rawContent.length;
  const data = isPlainObject(output.extractedData) ? output.extractedData : {};
  return Object.values(data).reduce<number>((sum, value) => sum + (typeof value === "string" ? value.length : 0), 0);
}

export function countCapture(stats: CaptureStats, key: string, output: PhaseOutput): void {
  const kind = typeof output.captureKind === "string" && output.captureKind !== "" ? output.captureKind : "vision";
  stats.attempted += 1;
  stats.byKind[kind] = (stats.byKind[kind] ?? 0) + 1;
  stats.charsGathered += charsOf(output);
  if (key !== "" && !stats.keysStored.includes(key)) stats.keysStored.push(key);
}

export function noteConsumed(stats: CaptureStats, key: string): void {
  if (key !== "" && !stats.keysConsumed.includes(key)) stats.keysConsumed.push(key);
}

export function copyCaptureStats(stats: CaptureStats): CaptureStats {
  return {
    attempted: stats.attempted,
    byKind: { ...stats.byKind },
    charsGathered: stats.charsGathered,
    keysStored: [...stats.keysStored],
    keysConsumed: [...stats.keysConsumed],
  };
}

/** The end-of-run summary line, or null for a run without captures. */
export function captureSummaryLine(stats: CaptureStats): string | null {
  if (stats.attempted === 0) return null;
  const kinds = Object.entries(stats.byKind)
    .map(([kind, count]) => `${count} ${kind}`)
    .join(", ");
  const consumed = stats.keysConsumed.filter((key) => stats.keysStored.includes(key)).length;
  return `Capture productivity: ${stats.attempted} capture(s) (${kinds}) — ${stats.charsGathered} chars gathered, ${consumed}/${stats.keysStored.length} key(s) consumed downstream.`;
}
