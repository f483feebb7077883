// What the world model learns and how it reads it back: trust of resolution methods, their
// ranking and hint texts, readiness waits, and the world-matrix block for model prompts.

import { boundedDelay } from "../common/timerDelay";
import {
  DEFAULT_SURFACE_DELAY_MS,
  type DesktopWorldState,
  type LocationLearning,
  STATIC_RESOLUTION_ORDER,
  type WorldLocation,
} from "./worldState";

const FIXED_METHODS = STATIC_RESOLUTION_ORDER.slice(0, 2);
const LEARNABLE_METHODS = STATIC_RESOLUTION_ORDER.slice(2);
const PRIOR_METHODS = new Set(["dwm_fingerprint", "title_process", "process_only"]);
const HINT_MIN_ATTEMPTS = 3;

export function methodTrust(stats: { attempts: number; successes: number } | undefined): number {
  return stats ? (stats.successes + 1) / (stats.attempts + 2) : 0.5;
}

export function rankMethods(learning: LocationLearning | undefined): {
  order: string[];
  trust: Record<string, number>;
} {
  const trust: Record<string, number> = {};
  for (const method of STATIC_RESOLUTION_ORDER) trust[method] = 0.5;
  if (!learning) return { order: [...STATIC_RESOLUTION_ORDER], trust };
  for (const stats of learning.methods) if (stats.method in trust) trust[stats.method] = methodTrust(stats);
  const learnable = LEARNABLE_METHODS.map((method, index) => ({ method, index })).sort((a, b) => {
    const diff = trust[b.method] - trust[a.method];
    return Math.abs(diff) > 1e-9 ? diff : a.index - b.index;
  });
  return { order: [...FIXED_METHODS, ...learnable.map((entry) => entry.method)], trust };
}

function hintItems(learning: LocationLearning | undefined, only?: Set<string>): string[] {
  if (!learning) return [];
  const items: string[] = [];
  for (const method of LEARNABLE_METHODS) {
    if (only && !only.has(method)) continue;
    const stats = learning.methods.find((entry) => entry.method === method);
    if (!stats || stats.attempts < HINT_MIN_ATTEMPTS) continue;
    const trust = methodTrust(stats);
    const word = trust >= 0.7 - 1e-9 ? "reliable" : trust <= 0.4 + 1e-9 ? "unreliable" : "mixed";
    items.push(`${method.replace(/_/g, "-")} ${word} (${Math.round(trust * 100)}%)`);
  }
  return items;
}

export function resolutionHint(learning: LocationLearning | undefined): string | null {
  const items = hintItems(learning);
  return items.length ? items.join("; ") : null;
}

export function readinessWaitMs(timing: { surfaceDelayMsEwma: number; samples: number } | undefined): number {
  if (!timing || timing.samples <= 0) return DEFAULT_SURFACE_DELAY_MS;
  return boundedDelay(1.2 * timing.surfaceDelayMsEwma, { fallback: DEFAULT_SURFACE_DELAY_MS, min: 800, max: 6000 });
}

export function confidenceOf(location: WorldLocation, now: number): "high" | "medium" | "low" {
  const age = now - location.lastSeenAt;
  if (age < 30 * 60 * 1000) return "high";
  if (age < 24 * 60 * 60 * 1000) return "medium";
  return "low";
}

export function buildWorldMatrixPrompt(state: DesktopWorldState, maxChars: number, now = Date.now()): string {
  if (state.locations.length === 0) return "";
  const active = [...state.locations]
    .sort((a, b) => b.lastSeenAt - a.lastSeenAt)
    .slice(0, 5)
    .map((location) => `${location.displayName} (${confidenceOf(location, now)})`);
  const listed = (type: string, label: (entity: { name?: string; origin?: string }) => string) =>
    state.entities
      .filter((entity) => entity.type === type)
      .slice(0, 6)
      .map((entity) => `${label(entity)} (${entity.locations.length} loc)`);
  const line = (head: string, items: string[], separator = " · ") =>
    items.length ? `${head} ${items.join(separator)}` : head;
  const runs = state.timeline
    .filter((entry) => entry.type === "run" || entry.type === "compile")
    .slice(-3)
    .map((entry) => `${entry.type}@${new Date(entry.ts).toISOString()}${entry.note ? ` ${entry.note}` : ""}`);
  const lines = [
    "[DESKTOP_WORLD_MATRIX]",
    `ACTIVE_LOCATIONS: ${active.join(" · ")}`,
    line(
      "PROGRAMS:",
      listed("program", (entity) => entity.name ?? ""),
    ),
    line(
      "SITES:",
      listed("site", (entity) => entity.origin ?? ""),
    ),
    line("RECENT_RUNS:", runs, " | "),
  ];
  if (state.learning.locations.length > 0) {
    const priors: string[] = [];
    for (const learning of state.learning.locations) {
      if (priors.length >= 5) break;
      const items = hintItems(learning, PRIOR_METHODS);
      if (!items.length) continue;
      const location = state.locations.find((entry) => entry.id === learning.locationId);
      priors.push(`${location?.displayName ?? learning.locationId} — ${items.join(", ")}`);
    }
    if (priors.length) lines.push(`RESOLUTION_PRIORS: ${priors.join(" · ")}`);
  }
  lines.push("INSTRUCTION: Live Desktop list is authoritative for current HWNDs; matrix provides stable identity.");
  const text = lines.join("\n");
  return text.length > maxChars ? `${text.slice(0, Math.max(0, maxChars - 1))}…` : text;
}
