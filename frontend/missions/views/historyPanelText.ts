// The texts of the mission-history panel that depend on counts and goals.

import type { HistoryImportResult } from "../records/missionHistoryService";
import { plural, quoted, shorten } from "./panelText";

export const HISTORY_EMPTY =
  "Compiled plans appear here automatically. Load one to edit the goal text and controls, run it immediately, or import a mission file from another machine.";
export const NOTHING_TO_EXPORT = "No mission history to export.";
export const ENTRY_GONE = "Mission no longer in history.";
export const LOCKED_TITLE = "Stop the mission first";
export const GOAL_QUOTE_MAX = 40;

/** The goal shortened to 40 characters in straight double quotes. */
export const quotedGoal = (goal: string) => quoted(shorten(goal, GOAL_QUOTE_MAX));

export const exportedCount = (n: number) => `Exported ${n} mission${plural(n)}.`;

export function importedText(result: HistoryImportResult): string {
  if (!result.ok) return result.error;
  const skipped = result.skipped > 0 ? ` (${result.skipped} skipped)` : "";
  return `Imported ${result.count} mission${plural(result.count)}${skipped}.`;
}
