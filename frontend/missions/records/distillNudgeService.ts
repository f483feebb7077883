// Whether to suggest saving a finished run as a skill, and the record of the plans already
// suggested today. Loaded on demand by the run notifications.

import type { RunTrace } from "../../plan/run";
import { localDayKey } from "../../common/localDay";
import { readStoredJson, type StorageSource, writeStoredJson } from "../../common/storedJson";

export const DISTILL_NUDGES_KEY = "corvanthe_halyx_distill_nudges_v1";
export const DISTILL_NUDGES_LIMIT = 50;

/** A skill as the nudge reads it. */
export interface NudgeSkill {
  id: string;
  plan?: { id?: string };
  distilledFromPlanId?: string;
}

export interface NudgeInput<Skill extends NudgeSkill = NudgeSkill> {
  trace: RunTrace;
  goal: string;
  skills: readonly Skill[];
  nudgedDays: Record<string, string>;
  nowMs: number;
  /** The skill library's goal match; a goal matching none when absent. */
  matchSkillsToGoal?: (goal: string, skills: readonly Skill[]) => readonly unknown[];
}

export interface NudgeDecision {
  nudge: boolean;
  reason: string;
}

export { localDayKey };

export function shouldNudgeDistill<Skill extends NudgeSkill>(input: NudgeInput<Skill>): NudgeDecision {
  const { trace, goal, skills } = input;
  const no = (reason: string) => ({ nudge: false, reason });
  if (trace.outcome !== "completed") return no("run did not complete");
  if (trace.steps.length === 0) return no("empty run");
  if (trace.steps.some((step) => step.verification?.verdict === "failed")) return no("a step failed verification");
  if (!trace.steps.some((step) => step.verified === true || step.verification?.verdict === "verified"))
    return no("no verification evidence — an unverified run should not be canonized");
  if (skills.some((skill) => skill.plan?.id === trace.planId || skill.distilledFromPlanId === trace.planId))
    return no("this run IS a skill replay");
  if (goal.trim() !== "" && (input.matchSkillsToGoal?.(goal, skills).length ?? 0) > 0)
    return no("an existing skill already matches this goal");
  if (input.nudgedDays[trace.planId] === localDayKey(input.nowMs)) return no("already nudged for this plan today");
  return { nudge: true, reason: "verified clean run with no matching skill" };
}

export class DistillNudgeService {
  constructor(private readonly storage: StorageSource) {}

  readNudgedDays(): Record<string, string> {
    const stored = readStoredJson(this.storage, DISTILL_NUDGES_KEY);
    if (typeof stored !== "object" || stored === null || Array.isArray(stored)) return {};
    return Object.fromEntries(Object.entries(stored).filter(([, day]) => typeof day === "string")) as Record<
      string,
      string
    >;
  }

  /** Records today for the plan; beyond 50 plans the earliest-inserted ones go. */
  markNudged(planId: string, now: number): void {
    const days = this.readNudgedDays();
    delete days[planId];
    days[planId] = localDayKey(now);
    const ids = Object.keys(days);
    for (const id of ids.slice(0, Math.max(0, ids.length - DISTILL_NUDGES_LIMIT))) delete days[id];
    writeStoredJson(this.storage, DISTILL_NUDGES_KEY, days);
  }
}
