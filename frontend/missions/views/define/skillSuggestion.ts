// The skill suggestion under the goal box: 350 ms after the goal last changed, a goal of at
// least 8 characters is matched against the saved skills and the first match offered.

import type { TimerApi } from "../../../common/clock";
import type { ParameterValues } from "../../skills/skillBinding";
import type { SkillMatch } from "../../skills/skillMatch";

export const SKILL_SUGGESTION_DELAY_MS = 350;
export const SKILL_SUGGESTION_MIN_CHARS = 8;
/** The Skills tab mounts its run form listener after the switch; the event waits this long. */
export const OPEN_SKILL_RUN_DELAY_MS = 50;

/** The skills as the goal box offers them: matches, the missing parameters, a replay and the queue. */
export interface SkillSuggestionSource {
  match(goal: string): SkillMatch[] | Promise<SkillMatch[]>;
  missingRequiredParameters(skillId: string, values?: ParameterValues): string[];
  runSkill(skillId: string): Promise<unknown>;
  /** Adds the skill to the mission queue; without it the banner offers no Queue. */
  queueSkill?(skillId: string): Promise<unknown> | void;
}

export const SKILL_SUGGESTION_TEXTS = {
  banner: (name: string) => `You have a skill for this: ${name}`,
  runTitle: "Replay the saved skill — no compile, zero tokens",
  needsParameters: (name: string) => `"${name}" needs parameters — opening its Run form.`,
  running: (name: string) => `Running skill "${name}" — zero-compile replay.`,
  queued: (name: string) => `Queued skill "${name}" (Insights → Queue).`,
} as const;

export class SkillSuggester<Skill> {
  private timer: unknown = null;
  private generation = 0;

  constructor(
    private readonly timers: TimerApi,
    private readonly match: (goal: string) => Skill[] | Promise<Skill[]>,
    private readonly offer: (skill: Skill | null) => void,
  ) {}

  goalChanged(goal: string): void {
    this.generation += 1;
    const generation = this.generation;
    if (this.timer !== null) this.timers.clearTimeout(this.timer);
    this.timer = null;
    this.offer(null);
    if (goal.trim().length < SKILL_SUGGESTION_MIN_CHARS) return;
    this.timer = this.timers.setTimeout(async () => {
      this.timer = null;
      let matches: Skill[] = [];
      try {
        matches = await this.match(goal);
      } catch {
        matches = []; // a failing match counts as none
      }
      if (generation === this.generation) this.offer(matches[0] ?? null);
    }, SKILL_SUGGESTION_DELAY_MS);
  }

  dispose(): void {
    this.generation += 1;
    if (this.timer !== null) this.timers.clearTimeout(this.timer);
    this.timer = null;
  }
}
