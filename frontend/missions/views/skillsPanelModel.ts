// The Skills panel's rules as plain functions: the search, a card's counts, the provenance lines
// and the skill a reviewed draft becomes.

import type { VerdictRollup } from "../records/runReport";
import { skillFromDraft } from "../skills/skillDistiller";
import { planChecksTakeLiteral } from "../skills/parameterChecks";
import { sameJsonValue } from "../refine/canonicalJson";
import type {
  Skill,
  SkillDraft,
  SkillParameter,
  SkillProvenance,
  SkillVersion,
  VerificationPolicy,
} from "../skills/skillTypes";

/** A window event whose detail `{ skillId }` opens that skill's run form. */
export const OPEN_SKILL_RUN_EVENT = "corvanthe-halyx:open-skill-run";
export const SEARCH_MIN_SKILLS = 4;
export const SKILLS_LEAD =
  "A skill is a verified run distilled into a parameterized, replayable plan. Replays run with zero LLM calls on the happy path and self-heal on drift — the product gets cheaper the more you use it.";
export const NO_SKILLS_TEXT = "No skills yet. Run a mission (or replay a macro) successfully, then “Save as skill”.";
export const NO_PARAMS_TITLE = "Skip the LLM parameter pass — produces an unparameterized but runnable skill";
export const noMatchText = (query: string) => `No skills match “${query}”.`;

export const runReportFileName = (ms: number) => `corvanthe-run-report-${ms}.json`;
export const skillsExportFileName = (ms: number) => `corvanthe-skills-${ms}.json`;

/** The run id the verdict log keeps a run's verdicts under. */
export const verdictRunId = (trace: { planId: string; startedAt: number }) => `run_${trace.planId}_${trace.startedAt}`;

/** Every space-separated word of the query must occur in the lower-cased name or plan goal. */
export function searchSkills<S extends Pick<Skill, "name" | "plan">>(skills: readonly S[], query: string): S[] {
  const words = query.toLowerCase().split(" ").filter(Boolean);
  if (skills.length < SEARCH_MIN_SKILLS || words.length === 0) return [...skills];
  return skills.filter((skill) => {
    const text = `${skill.name.toLowerCase()} ${skill.plan.goal.toLowerCase()}`;
    return words.every((word) => text.includes(word));
  });
}

export function skillCountsLine(skill: Pick<Skill, "plan" | "parameters">): string {
  const steps = skill.plan.phases.reduce((sum, phase) => sum + phase.steps.length, 0);
  return `${skill.plan.phases.length} phase(s) · ${steps} step(s) · ${skill.parameters.length} param(s)`;
}

/** The non-zero verdict counts of a run, as "2 pass · 1 fail"; empty when it has none. */
export function verdictCountsText(rollup: VerdictRollup): string {
  const parts: string[] = [];
  for (const key of ["pass", "fail", "inconclusive", "skipped"] as const)
    if (rollup[key] > 0) parts.push(`${rollup[key]} ${key}`);
  return parts.join(" · ");
}

/** A stored version's row: "v{n} · {local date and time} · {note}". */
export function versionLine(version: Pick<SkillVersion, "version" | "at" | "note">): string {
  return `v${version.version} · ${new Date(version.at).toLocaleString()} · ${version.note}`;
}

export const rollbackQuestion = (skillName: string, version: number) =>
  `Roll back ${skillName} to v${version}? The current plan stays as a version.`;
/**
 * Where a version shown earlier stands in the skill's versions now (-1 once dropped). Numbers
 * repeat and versions carry no id, so a version is known by all it holds; two alike give one plan.
 */
export function placeOfVersion(versions: readonly SkillVersion[], shown: SkillVersion): number {
  return versions.findIndex(
    (version) =>
      version.version === shown.version &&
      version.at === shown.at &&
      version.note === shown.note &&
      sameJsonValue(version.plan, shown.plan),
  );
}

export const rolledBackText = (skillName: string, version: number) => `Rolled back “${skillName}” to v${version}.`;

const LOCATION_CHARS = 10;

export function provenanceLine(entry: SkillProvenance): string {
  let line = `${entry.stepId}: ${entry.resolutionMethod ?? "unanchored"}`;
  if (entry.locationId) line += ` · ${entry.locationId.slice(0, LOCATION_CHARS)}`;
  if (entry.learnedWaitMs !== undefined) line += ` · wait ${entry.learnedWaitMs}ms`;
  if (!entry.baselineSuccess) line += " · ⚠ failed in baseline";
  return line;
}

/** A parameter as the review edits it. */
export interface ReviewedParameter extends SkillParameter {
  included: boolean;
}

export interface SkillReview {
  name: string;
  policy: VerificationPolicy;
  waived: ReadonlySet<string>;
  parameters: readonly ReviewedParameter[];
}

/**
 * The skill a reviewed draft becomes: excluded parameters go back into the plan as their (edited)
 * default literal at their source path, and into the checks that followed them; included ones keep their edited label and default; the
 * provenance of waived steps is marked so.
 */
export function skillFromReview(draft: SkillDraft, review: SkillReview, now: () => number): Skill {
  const plan = structuredClone(draft.plan);
  const kept: SkillParameter[] = [];
  for (const { included, ...parameter } of review.parameters) {
    if (included) {
      kept.push(parameter);
      continue;
    }
    const step = plan.phases
      .find((phase) => phase.id === parameter.source.phaseId)
      ?.steps.find((candidate) => candidate.id === parameter.source.stepId);
    if (!step) continue;
    step.params[parameter.source.paramPath] = parameter.defaultValue;
    planChecksTakeLiteral(plan, parameter.id, parameter.defaultValue);
  }
  const provenance = draft.provenance.map((entry) =>
    review.waived.has(entry.stepId) ? { ...entry, verificationWaived: true as const } : entry,
  );
  return skillFromDraft(
    {
      ...draft,
      name: review.name.trim() || draft.name,
      verificationPolicy: review.policy,
      plan,
      parameters: kept,
      provenance,
    },
    now,
  );
}
