// Shapes of the skill library: a skill is a finished run distilled into a parameterised plan with
// what the run learned per step, its baseline trace and its replay statistics. Types only, with
// the id helper every new skill and plan copy uses.

import type { MultiWindowMissionPlan } from "../../plan/planTypes";
import type { RunTrace } from "../../plan/run";
import type { StepVerdict } from "../../plan/verdicts";

export type VerificationPolicy = "strict" | "standard" | "lenient";
export type SkillParameterKind = "url" | "filename" | "text" | "number";

export interface SkillParameter {
  id: string;
  label: string;
  kind: SkillParameterKind;
  source: { phaseId: string; stepId: string; paramPath: string };
  defaultValue: string;
}

export interface SkillProvenance {
  stepId: string;
  phaseId: string;
  locationId?: string;
  resolutionMethod?: "dwm_fingerprint" | "exact_id";
  learnedWaitMs?: number;
  baselineSuccess: boolean;
  taskCritical?: true;
  baselineVerdict: StepVerdict["verdict"];
  derivedProbe?: true;
  verificationWaived?: true;
  sourceRecordingId?: string;
  sourceLiveSessionId?: string;
}

export interface SkillVersion {
  version: number;
  at: number;
  plan: MultiWindowMissionPlan;
  note: string;
}

export interface SkillStats {
  runs: number;
  deterministicSteps: number;
  totalSteps: number;
  repairs: number;
  successfulRuns: number;
  verifiedRuns: number;
  llmTokens: number;
}

export interface Skill {
  schemaVersion: 1 | 2;
  id: string;
  name: string;
  createdAt: number;
  updatedAt: number;
  plan: MultiWindowMissionPlan;
  parameters: SkillParameter[];
  provenance: SkillProvenance[];
  baselineTrace: RunTrace;
  versions: SkillVersion[];
  /** The note the current plan was made current with (a kept repair, a roll-back). */
  planNote?: string;
  stats: SkillStats;
  distilledFromPlanId: string;
  verificationPolicy?: VerificationPolicy;
  verificationPending?: true;
  sourceRecordingId?: string;
  sourceLiveSessionId?: string;
}

export interface SkillDraft {
  name: string;
  plan: MultiWindowMissionPlan;
  parameters: SkillParameter[];
  provenance: SkillProvenance[];
  baselineTrace: RunTrace;
  distilledFromPlanId: string;
  verificationPolicy: VerificationPolicy;
  verificationPending: boolean;
  sourceRecordingId?: string;
  sourceLiveSessionId?: string;
}

export const ZERO_SKILL_STATS: Readonly<SkillStats> = {
  runs: 0,
  deterministicSteps: 0,
  totalSteps: 0,
  repairs: 0,
  successfulRuns: 0,
  verifiedRuns: 0,
  llmTokens: 0,
};

/** A random UUID, or "<ms>_<seven base-36 characters>" where the page has no UUID source. */
export function randomIdSuffix(now: () => number = Date.now): string {
  const uuid = globalThis.crypto?.randomUUID?.();
  if (uuid) return uuid;
  return `${now()}_${Math.random().toString(36).slice(2, 9).padEnd(7, "0")}`;
}
