// Ranking for the command palette: a fuzzy match that favours whole-query hits, runs of adjacent
// letters and letters at word starts, and, a little, matches early in the text.

import type { PaletteCommand } from "./commandCatalogue";

export const PALETTE_RESULT_LIMIT = 12;

const WORD_BREAKS = new Set([" ", ":", "-"]);

/** The match score of `query` in `text`, or null when its letters do not all appear in order. */
export function scoreCommandMatch(query: string, text: string): number | null {
  const q = query.trim().toLowerCase();
  if (q === "") return 0;
  const t = text.toLowerCase();
  let score = t.includes(q) ? 2 * q.length + 4 : 0;
  let cursor = 0;
  let previous = -1;
  for (const char of q) {
    if (char === " ") {
      previous = -1;
      continue;
    }
    const p = t.indexOf(char, cursor);
    if (p < 0) return null;
    score += 1;
    if (previous >= 0 && p === previous + 1) score += 2;
    if (p === 0 || WORD_BREAKS.has(t[p - 1])) score += 3;
    score -= 0.01 * p;
    previous = p;
    cursor = p + 1;
  }
  return score;
}

export interface RankedCommand {
  command: PaletteCommand;
  score: number;
}

/** The best matches, highest first (ties keep list order); a blank query lists the first ones as they are. */
export function searchCommands(
  commands: readonly PaletteCommand[],
  query: string,
  limit = PALETTE_RESULT_LIMIT,
): RankedCommand[] {
  if (query.trim() === "") return commands.slice(0, limit).map((command) => ({ command, score: 0 }));
  const ranked: RankedCommand[] = [];
  for (const command of commands) {
    const text = [command.title, command.group, command.keywords ?? ""].join(" ");
    const score = scoreCommandMatch(query, text);
    if (score !== null) ranked.push({ command, score });
  }
  // Array.prototype.sort is stable, so equal scores keep the catalogue's order.
  return ranked.sort((a, b) => b.score - a.score).slice(0, limit);
}
