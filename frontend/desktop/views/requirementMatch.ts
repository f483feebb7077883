// Which live windows could stand for a window requirement a run remembers: a score per window, the
// few likely matches worth offering, and which requirements are unmet at all. Pure, so the picker's
// ranking is checked without rendering.

import { hostWords } from "../../missions/readiness/resolveRequirement";

/** What the picker reads of a requirement (the readiness manifest's record satisfies it). */
export interface PickerRequirement {
  requirement_id: string;
  original_window_id?: string;
  original_native_hwnd?: number;
  last_resolved_window_id?: string;
  title_snapshot?: string;
  process_snapshot?: string;
  fingerprint?: string;
  role: string;
  required_for_input: boolean;
  url_hints: readonly string[];
}

export interface PickerWindow {
  id: string;
  title: string;
  process_name: string;
}

export interface ScoredWindow<W extends PickerWindow = PickerWindow> {
  window: W;
  score: number;
}

export const MATCH_POINTS = {
  tracked: 2,
  rememberedId: 12,
  process: 5,
  browserProcess: 3,
  title: 4,
  hostPart: 6,
} as const;
export const MATCH_MIN_SCORE = 5;
export const LIKELY_MATCHES_MAX = 4;
const TITLE_PREFIX_CHARS = 32;
const BROWSER_PROCESS = /chrome|msedge|edge|firefox|arc|brave|browser/i;

export const normalizeWindowText = (text: string | undefined): string =>
  (text ?? "").trim().toLowerCase().replace(/\s+/g, " ");

/** The ids a requirement's steps remembered its window by. */
export function rememberedIds(requirement: PickerRequirement): string[] {
  const ids: string[] = [];
  if (requirement.original_window_id) ids.push(requirement.original_window_id);
  if (requirement.original_native_hwnd !== undefined) ids.push(`native_${requirement.original_native_hwnd}`);
  if (requirement.last_resolved_window_id) ids.push(requirement.last_resolved_window_id);
  return ids;
}

export function matchScore(
  window: PickerWindow,
  requirement: PickerRequirement,
  trackedIds: ReadonlySet<string>,
): number {
  let score = 0;
  if (trackedIds.has(window.id)) score += MATCH_POINTS.tracked;
  if (window.id === requirement.original_window_id || window.id === requirement.last_resolved_window_id)
    score += MATCH_POINTS.rememberedId;
  const process = normalizeWindowText(requirement.process_snapshot);
  if (process && normalizeWindowText(window.process_name) === process) score += MATCH_POINTS.process;
  if (requirement.role === "browser" && BROWSER_PROCESS.test(window.process_name)) score += MATCH_POINTS.browserProcess;
  const title = normalizeWindowText(window.title);
  const wanted = normalizeWindowText(requirement.title_snapshot).slice(0, TITLE_PREFIX_CHARS);
  if (wanted && title.includes(wanted)) score += MATCH_POINTS.title;
  for (const part of hostWords(requirement.url_hints)) if (title.includes(part)) score += MATCH_POINTS.hostPart;
  return score;
}

/** The best windows for the requirement: at least five points, at most four, ties by title. */
export function likelyMatches<W extends PickerWindow>(
  requirement: PickerRequirement,
  windows: readonly W[],
  trackedIds: ReadonlySet<string>,
): ScoredWindow<W>[] {
  return windows
    .map((window) => ({ window, score: matchScore(window, requirement, trackedIds) }))
    .filter((entry) => entry.score >= MATCH_MIN_SCORE)
    .sort((a, b) => b.score - a.score || a.window.title.localeCompare(b.window.title))
    .slice(0, LIKELY_MATCHES_MAX);
}

/** Requirements for input whose remembered window is neither tracked nor still listed. */
export function unmetRequirements<R extends PickerRequirement>(
  requirements: readonly R[],
  trackedIds: ReadonlySet<string>,
  windows: readonly PickerWindow[],
): R[] {
  const listed = new Set(windows.map((window) => window.id));
  return requirements.filter(
    (requirement) =>
      requirement.required_for_input && !rememberedIds(requirement).some((id) => trackedIds.has(id) || listed.has(id)),
  );
}

/** Windows whose title, process or id contains the query (case and spacing ignored). */
export function filterWindows<W extends PickerWindow>(windows: readonly W[], query: string): W[] {
  const wanted = normalizeWindowText(query);
  if (!wanted) return [...windows];
  return windows.filter((window) =>
    [window.title, window.process_name, window.id].some((text) => normalizeWindowText(text).includes(wanted)),
  );
}

/** How the picker names a requirement: its title, else its process, else its window id, else its role. */
export function requirementTitle(requirement: PickerRequirement): string {
  return (
    requirement.title_snapshot ||
    requirement.process_snapshot ||
    requirement.original_window_id ||
    (requirement.role === "browser" ? "Browser window" : "Window")
  );
}

/** The windows a requirement can be bound to: the tracked host sessions first, then the other native windows. */
export function pickerWindows(
  windows: readonly PickerWindow[],
  sessions: readonly { target_window_id: string; target_title: string; target_process: string; scope?: string }[],
): PickerWindow[] {
  const tracked = sessions
    .filter((session) => session.scope !== "environment")
    .map((session) => ({
      id: session.target_window_id,
      title: session.target_title,
      process_name: session.target_process,
    }));
  const ids = new Set(tracked.map((window) => window.id));
  return [...tracked, ...windows.filter((window) => !ids.has(window.id))];
}
