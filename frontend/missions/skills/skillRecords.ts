// Reading stored skills (read by type, upgraded to version 2, without engine-only params),
// the figures the panels show, copy names, and the copy a skill leaves in procedural memory.

import type { ProceduralMemory } from "../../desktop/proceduralMemoryService";
import { stripEngineOnlyParams } from "../../plan/engineOnlyParams";
import { isFiniteNumber, isPlainObject } from "../../plan/planTypes";
import { type Skill, type SkillStats, ZERO_SKILL_STATS } from "./skillTypes";
import { isSecretTypeStep } from "./postStateChecks";
import { type SplitList, splitStoredList } from "../../common/unreadEntries";
import { readSkill } from "./skillRead";

function statsOf(value: unknown): SkillStats {
  const source = isPlainObject(value) ? value : {};
  const stats = { ...ZERO_SKILL_STATS };
  for (const key of Object.keys(stats) as (keyof SkillStats)[]) {
    const n = source[key];
    stats[key] = isFiniteNumber(n) && n > 0 ? Math.round(n) : 0;
  }
  return stats;
}

/** A copy in the current shape: stats filled, schema 2, versions a list, no "__" params in any plan. */
export function normalizeSkill(record: Skill): Skill {
  const skill = structuredClone(record);
  skill.schemaVersion = 2;
  skill.stats = statsOf(skill.stats);
  skill.versions = Array.isArray(skill.versions) ? skill.versions.filter((v) => isPlainObject(v?.plan)) : [];
  if (!isFiniteNumber(skill.createdAt)) skill.createdAt = 0;
  if (!isFiniteNumber(skill.updatedAt)) skill.updatedAt = skill.createdAt;
  if (skill.verificationPending !== true) delete skill.verificationPending;
  if (typeof skill.planNote !== "string") delete skill.planNote;
  stripEngineOnlyParams(skill.plan);
  for (const version of skill.versions) stripEngineOnlyParams(version.plan);
  return skill;
}

/** What a skill's plan before any kept change is noted as among its versions. */
export const FIRST_PLAN_NOTE = "the plan as first saved";

/**
 * What the current plan holds, in words: the note it was made current with; for a record kept
 * before that note was stored, the newest version's note (which then told the change to this plan).
 */
export function currentPlanNote(skill: Pick<Skill, "planNote" | "versions">): string {
  return skill.planNote ?? skill.versions.at(-1)?.note ?? FIRST_PLAN_NOTE;
}

/** A stored or imported value as a skill, read by type and normalised; a member too deep to copy throws. */
function readNormalizedSkill(value: unknown): Skill | null {
  const skill = readSkill(value);
  return skill && normalizeSkill(skill);
}

/** A stored or imported list: each skill read beside its stored value, and the entries that are none. */
export const splitSkillList = (value: unknown): SplitList<Skill> => splitStoredList(value, readNormalizedSkill);

export const byUpdatedNewestFirst = (a: Skill, b: Skill) => b.updatedAt - a.updatedAt;

/** Deterministic execution rate: a fraction, or null before any step ran. */
export function deterministicRate(stats: SkillStats): number | null {
  return stats.totalSteps > 0 ? stats.deterministicSteps / stats.totalSteps : null;
}

export function formatDeterministicRate(stats: SkillStats): string {
  const rate = deterministicRate(stats);
  return rate === null ? "—" : `${Math.round(rate * 100)}%`;
}

export function costPerVerifiedSuccess(stats: SkillStats): number | null {
  return stats.verifiedRuns > 0 ? stats.llmTokens / stats.verifiedRuns : null;
}

export function formatCostPerVerifiedSuccess(stats: SkillStats): string {
  const cost = costPerVerifiedSuccess(stats);
  if (cost === null) return "—";
  return cost >= 1000 ? `${(cost / 1000).toFixed(1)}k tok` : `${Math.round(cost)} tok`;
}

/** The first free copy name: "Report (copy)", then "(copy 2)" … "(copy 999)", else a time stamp. */
export function nextCopyName(source: string, taken: ReadonlySet<string>, now: number): string {
  const base = source.replace(/\s*\(copy(?: \d+)?\)\s*$/, "").trim();
  const plain = `${base} (copy)`;
  if (!taken.has(plain)) return plain;
  for (let i = 2; i <= 999; i++) {
    const name = `${base} (copy ${i})`;
    if (!taken.has(name)) return name;
  }
  return `${base} (copy ${now})`;
}

export const LEARNED_SKILL_CONFIDENCE = 0.7;

/** What procedural memory learns from a saved skill; a secret's text is never copied. */
export function skillMemory(skill: Skill): ProceduralMemory {
  const steps = skill.plan.phases.flatMap((phase) => phase.steps.map((step) => ({ phase: phase.label, step })));
  return {
    id: `skill_${skill.id}`,
    applicationId: skill.plan.phases[0]?.targetApplication?.value || "desktop",
    taskType: skill.name,
    learnedAt: skill.createdAt,
    source: "user_demonstration",
    steps: steps.map(({ phase, step }, order) => {
      const actionParams = structuredClone(step.params);
      if (isSecretTypeStep(step)) actionParams.text = "";
      return { order, description: `${step.action} @ ${phase}`, actionType: step.action, actionParams };
    }),
    successCount: skill.stats.successfulRuns,
    failureCount: Math.max(0, skill.stats.runs - skill.stats.successfulRuns),
    lastUsed: skill.updatedAt,
    confidence: LEARNED_SKILL_CONFIDENCE,
  };
}
