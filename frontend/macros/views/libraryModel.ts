// What the library shows of each recording, computed once per recording: the card's facts (score,
// health, duration, labels), the search over name, notes and tags, the tag chips and the secret scan.

import { type MacroRecording } from "../macroRecording";
import {
  estimateMacroDurationMs,
  looksLikeSecret,
  macroFidelityScore,
  macroHealth,
  type MacroHealth,
} from "../macroQuality";

export const LIBRARY_CAP_WARNING_FROM = 45;
export const MAX_TAG_CHIPS = 8;
export const MAX_WINDOW_CHIPS = 3;

const SOURCE_LABELS: Partial<Record<MacroRecording["source"], string>> = {
  desktop: "OS input",
  automation: "automation",
  mixed: "automation + OS",
  live: "live guided",
};

export const HEALTH_LABELS: Record<MacroHealth, string> = {
  healthy: "healthy",
  drifting: "drifting",
  broken: "broken",
  unknown: "no replays yet",
};

export type ScoreTone = "green" | "amber" | "red";

export function scoreTone(score: number): ScoreTone {
  if (score >= 80) return "green";
  return score >= 50 ? "amber" : "red";
}

export interface CardFacts {
  score: number;
  suggestions: string[];
  health: MacroHealth;
  durationMs: number;
}

/** The costly part of a card: the score, health and duration at 1×. */
export function cardFacts(recording: MacroRecording): CardFacts {
  const { score, suggestions } = macroFidelityScore(recording);
  return { score, suggestions, health: macroHealth(recording), durationMs: estimateMacroDurationMs(recording, 1) };
}

/** None below schema 2 or for an unknown source. */
export function sourceLabel(recording: MacroRecording): string | null {
  if (recording.schemaVersion < 2) return null;
  return SOURCE_LABELS[recording.source] ?? null;
}

export function scoreTitle(facts: CardFacts): string {
  return facts.suggestions.length > 0 ? facts.suggestions.join("\n") : "fully replay-ready";
}

export function formatDuration(ms: number): string {
  const seconds = Math.round(ms / 1000);
  if (seconds < 60) return `${seconds}s`;
  const minutes = Math.floor(seconds / 60);
  return `${minutes}m ${seconds % 60}s`;
}

export function formatAge(createdAt: number, now: number): string {
  const minutes = Math.max(0, Math.floor((now - createdAt) / 60_000));
  if (minutes < 1) return "just now";
  if (minutes < 60) return `${minutes}m ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}h ago`;
  return `${Math.floor(hours / 24)}d ago`;
}

/** The card's line under the name: steps, source, age, anchoring, duration at 1× and revisions. */
export function cardLine(recording: MacroRecording, facts: CardFacts, now: number): string {
  const parts = [`${recording.steps.length} steps`];
  const source = sourceLabel(recording);
  if (source) parts.push(source);
  let age = formatAge(recording.createdAt, now);
  if (recording.schemaVersion >= 3) age += " · anchored";
  parts.push(age);
  parts.push(`~${formatDuration(facts.durationMs)} at 1×`);
  parts.push(`${recording.revisions?.length ?? 0} rev`);
  return parts.join(" · ");
}

export function windowChips(recording: MacroRecording): { chips: string[]; more: number } {
  const chips = recording.windows.map((window) => {
    const program = window.anchor?.programName || window.processSnapshot || window.recordedId;
    const site = window.anchor?.siteOrigin;
    return site ? `${program} · ${site}` : program;
  });
  return { chips: chips.slice(0, MAX_WINDOW_CHIPS), more: Math.max(0, chips.length - MAX_WINDOW_CHIPS) };
}

export function capTitle(count: number): string | undefined {
  return count >= LIBRARY_CAP_WARNING_FROM
    ? "Approaching the cap — the oldest recordings are trimmed beyond 50."
    : undefined;
}

function searchText(recording: MacroRecording): string {
  return [recording.displayName, recording.notes ?? "", ...(recording.tags ?? [])].join(" ").toLowerCase();
}

/** Every word of the query must occur in the name, notes or tags. */
export function searchLibrary(recordings: readonly MacroRecording[], query: string): MacroRecording[] {
  const words = query.toLowerCase().split(/\s+/).filter(Boolean);
  if (words.length === 0) return [...recordings];
  return recordings.filter((recording) => {
    const text = searchText(recording);
    return words.every((word) => text.includes(word));
  });
}

export function matchText(matched: number, total: number): string {
  const base = `${matched} of ${total} match`;
  return matched === 0 ? `${base} — nothing found; clear the search to see everything.` : base;
}

/** The most used tags with their counts, at most 8. */
export function tagChips(recordings: readonly MacroRecording[]): { tag: string; count: number }[] {
  const counts = new Map<string, number>();
  for (const recording of recordings)
    for (const tag of recording.tags ?? []) counts.set(tag, (counts.get(tag) ?? 0) + 1);
  return [...counts.entries()]
    .map(([tag, count]) => ({ tag, count }))
    .sort((a, b) => b.count - a.count || a.tag.localeCompare(b.tag))
    .slice(0, MAX_TAG_CHIPS);
}

export interface SecretFinding {
  recordingId: string;
  name: string;
  seq: number;
}

/** Every unmasked typed text that matches the secret pattern. */
export function scanSecrets(recordings: readonly MacroRecording[]): SecretFinding[] {
  const found: SecretFinding[] = [];
  for (const recording of recordings)
    for (const step of recording.steps)
      if (step.action === "type" && step.params.masked !== true && looksLikeSecret(step.params.text ?? ""))
        found.push({ recordingId: recording.recordingId, name: recording.displayName, seq: step.seq });
  return found;
}

export function secretScanText(count: number): string {
  return count === 0
    ? "Secret scan clean — no unmasked secret-looking typed text found."
    : `Secret scan: ${count} possible unmasked secret(s) — mask them in the timeline editor.`;
}
