// The skill suggestion under the goal box: 350 ms after the goal last changed, a goal of at
// least 8 characters is matched against the saved skills and the first match offered.

import type { TimerApi } from "../common/clock";

export const SKILL_SUGGESTION_DELAY_MS = 350;
export const SKILL_SUGGESTION_MIN_CHARS = 8;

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
