// The Desktop Control side panel's pure parts: the order of the window rows, the recently used
// windows kept in local storage, the filter and the texts a Refresh reports.

import type { TrackedWindow } from "../windowRegistry";
import { windowClassOf, windowRankOf } from "../../workspaces/windowClasses";

export const RECENT_WINDOWS_KEY = "corvanthe_halyx_recent_available_windows_v1";
export const RECENT_WINDOWS_LIMIT = 24;

export interface RecentWindow {
  window_id: string;
  title: string;
  process_name: string;
  last_used_at: number;
}

/** Windows parks a minimised window off screen, near -32000. */
const OFF_SCREEN = -30000;

export const isMinimised = (window: Pick<TrackedWindow, "bounds">): boolean =>
  window.bounds.x <= OFF_SCREEN || window.bounds.y <= OFF_SCREEN;

const normalisedProcess = (process: string) =>
  process
    .trim()
    .toLowerCase()
    .replace(/\.exe$/, "");
const normalisedTitle = (title: string) => title.trim().toLowerCase().replace(/\s+/g, " ");
const sameWindowShape = (a: { title: string; process_name: string }, b: { title: string; process_name: string }) =>
  normalisedProcess(a.process_name) === normalisedProcess(b.process_name) &&
  normalisedTitle(a.title) === normalisedTitle(b.title);

function isRecentWindow(value: unknown): value is RecentWindow {
  if (typeof value !== "object" || value === null) return false;
  const entry = value as Record<string, unknown>;
  return (
    typeof entry.window_id === "string" &&
    entry.window_id !== "" &&
    typeof entry.title === "string" &&
    typeof entry.process_name === "string" &&
    typeof entry.last_used_at === "number" &&
    Number.isFinite(entry.last_used_at)
  );
}

/** The stored list, newest first; entries of another shape are dropped, the rest cut to the limit. */
export function parseRecentWindows(text: string | null): RecentWindow[] {
  if (!text) return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  return parsed
    .filter(isRecentWindow)
    .map(({ window_id, title, process_name, last_used_at }) => ({ window_id, title, process_name, last_used_at }))
    .sort((a, b) => b.last_used_at - a.last_used_at)
    .slice(0, RECENT_WINDOWS_LIMIT);
}

/** The list with these windows in front as used now; one entry per window id, at most the limit. */
export function rememberRecent(
  list: readonly RecentWindow[],
  windows: readonly Pick<TrackedWindow, "id" | "title" | "process_name">[],
  now: number,
): RecentWindow[] {
  const used = windows.map((w) => ({
    window_id: w.id,
    title: w.title,
    process_name: w.process_name,
    last_used_at: now,
  }));
  const ids = new Set(used.map((entry) => entry.window_id));
  return [...used, ...list.filter((entry) => !ids.has(entry.window_id))].slice(0, RECENT_WINDOWS_LIMIT);
}

export function loadRecentWindows(storage: Storage | undefined): RecentWindow[] {
  try {
    return parseRecentWindows(storage?.getItem(RECENT_WINDOWS_KEY) ?? null);
  } catch {
    return [];
  }
}

export function saveRecentWindows(storage: Storage | undefined, list: readonly RecentWindow[]): void {
  try {
    storage?.setItem(RECENT_WINDOWS_KEY, JSON.stringify(list));
  } catch {
    // A full or refused storage keeps the list for this page only.
  }
}

/** How a window was used before: under its own id, or only under its process and title. */
export type RecentMatch = "exact" | "similar" | "none";

export function recentMatchOf(window: TrackedWindow, recent: readonly RecentWindow[]): RecentWindow | undefined {
  return (
    recent.find((entry) => entry.window_id === window.id) ?? recent.find((entry) => sameWindowShape(entry, window))
  );
}

const MATCH_RANK: Record<RecentMatch, number> = { exact: 0, similar: 1, none: 2 };

export interface WindowRow {
  window: TrackedWindow;
  tracked: boolean;
  recent: RecentMatch;
  browser: boolean;
  minimised: boolean;
}

function rowOf(window: TrackedWindow, tracked: ReadonlySet<string>, recent: readonly RecentWindow[]) {
  const match = recentMatchOf(window, recent);
  const minimised = isMinimised(window);
  const windowClass = windowClassOf({
    title: window.title,
    processName: window.process_name,
    bounds: window.bounds,
    minimized: minimised,
  });
  const row: WindowRow = {
    window,
    tracked: tracked.has(window.id),
    recent: !match ? "none" : match.window_id === window.id ? "exact" : "similar",
    browser: windowClass === "browser",
    minimised,
  };
  return { row, classRank: windowRankOf(windowClass), usedAt: match?.last_used_at ?? 0 };
}

/**
 * The rows in the panel's order: tracked first, then windows used before (under the same id above
 * a match by process and title, newer first), then by kind (browsers, apps, system, background),
 * minimised last, then stacking order.
 */
export function orderWindowRows(
  windows: readonly TrackedWindow[],
  tracked: ReadonlySet<string>,
  recent: readonly RecentWindow[],
): WindowRow[] {
  return windows
    .map((window) => rowOf(window, tracked, recent))
    .sort(
      (a, b) =>
        Number(b.row.tracked) - Number(a.row.tracked) ||
        MATCH_RANK[a.row.recent] - MATCH_RANK[b.row.recent] ||
        b.usedAt - a.usedAt ||
        a.classRank - b.classRank ||
        Number(a.row.minimised) - Number(b.row.minimised) ||
        a.row.window.z_index - b.row.window.z_index,
    )
    .map(({ row }) => row);
}

/** Without "All OS" only tracked and selected windows are listed. */
export function visibleRows(rows: readonly WindowRow[], allOs: boolean, selected: ReadonlySet<string>): WindowRow[] {
  return allOs ? [...rows] : rows.filter((row) => row.tracked || selected.has(row.window.id));
}

export function refreshText(result: { ok: boolean; count: number; error?: string }): string {
  if (!result.ok) return result.error ?? "Could not refresh OS windows.";
  return result.count === 0 ? "No windows listed — try restoring minimized apps." : `Listed ${result.count} window(s).`;
}

export const SIDE_PANEL_TEXT = {
  mirrorAutoOpen: "Mirror opens automatically — in the share dialog, pick the window you just tracked.",
  mirrorDone: "Window was focused first — in the picker, choose that same window. Preview video shows on this session.",
  screenCaptureSession: "This session uses screen capture — preview is already the shared surface.",
  launchFailed: "Failed to launch debug browser",
} as const;

/** The interpreter's arguments that start a DevTools browser on the port with its own profile. */
export function debugBrowserArguments(port: number): string[] {
  return [
    "/c",
    "start",
    "",
    "chrome",
    `--remote-debugging-port=${port}`,
    "--user-data-dir=%LOCALAPPDATA%\\CorvantheHalyx\\cdp-profile",
  ];
}
