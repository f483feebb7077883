// Which saved skills a typed goal asks for: the share of the goal's words found in a skill's name
// and goal, a bonus when the name itself appears, and a small one for verified replays.

import type { Skill } from "./skillTypes";

export const SKILL_MATCH_THRESHOLD = 0.5;
export const SKILL_MATCH_MIN_GOAL_CHARS = 8;
const MAX_MATCHES = 3;
const NAME_BONUS = 0.3;
const NAME_BONUS_MIN_CHARS = 6;

const STOP_WORDS: ReadonlySet<string> = new Set(
  (
    "the and for with from into then that this them each open goto onto about after before every some will " +
    "please want need make using use via new all any top"
  ).split(" "),
);

export interface SkillMatch {
  skillId: string;
  skillName: string;
  score: number;
  reason: string;
  verified: boolean;
  parameterIds: string[];
}

// A word is a letter or digit of any script followed by two or more letters, digits, "_" or "-"; a
// combining mark (a Devanagari vowel sign, a decomposed accent) belongs to the letter before it.
const WORD = /[\p{L}\p{Nd}][\p{L}\p{M}\p{Nd}_-]{2,}/gu;

export function goalTokens(text: string): Set<string> {
  const tokens = text.normalize("NFC").toLowerCase().match(WORD) ?? [];
  return new Set(tokens.filter((token) => !STOP_WORDS.has(token)));
}

function score(goal: string, goalWords: Set<string>, skill: Skill): number {
  const skillWords = goalTokens(`${skill.name} ${skill.plan?.goal ?? ""}`);
  let shared = 0;
  for (const word of goalWords) if (skillWords.has(word)) shared += 1;
  let total = goalWords.size > 0 && skillWords.size > 0 ? shared / goalWords.size : 0;
  const name = skill.name.trim().normalize("NFC").toLowerCase();
  if (name.length >= NAME_BONUS_MIN_CHARS && (goal.includes(name) || name.includes(goal))) total += NAME_BONUS;
  const verified = skill.stats?.verifiedRuns ?? 0;
  if (verified > 0) total += Math.min(0.1, 0.04 * verified);
  return Math.min(1, total);
}

export function matchSkillsToGoal(
  goal: string,
  skills: readonly Skill[],
  threshold: number = SKILL_MATCH_THRESHOLD,
): SkillMatch[] {
  const text = goal.trim();
  if (text.length < SKILL_MATCH_MIN_GOAL_CHARS) return [];
  const lower = text.normalize("NFC").toLowerCase();
  const words = goalTokens(text);
  return skills
    .map((skill) => ({ skill, score: score(lower, words, skill) }))
    .filter((entry) => entry.score >= threshold)
    .sort((a, b) => b.score - a.score)
    .slice(0, MAX_MATCHES)
    .map(({ skill, score: value }) => {
      const verified = skill.stats?.verifiedRuns ?? 0;
      return {
        skillId: skill.id,
        skillName: skill.name,
        score: value,
        reason: verified > 0 ? `matches your goal; verified ${verified}×` : "matches your goal",
        verified: verified > 0,
        parameterIds: skill.parameters.map((p) => p.id),
      };
    });
}
