// How a stored or imported value is read back as a skill: every member a view, a run or a distillation
// reads is taken by its type (the plans through the reader the history and the queue use), a member
// of the wrong type takes its default or is left out, and a record without an id, a name or a plan
// with at least one step is no skill.

import { numberOr, oneOf, put, readEach, textOr, unknownMembers } from "../../common/readByType";
import { isFiniteNumber, isPlainObject, type JsonObject, type MultiWindowMissionPlan } from "../../plan/planTypes";
import { readCaptureStats } from "../../plan/captureStatsRead";
import type { RunTrace, TraceStep } from "../../plan/run";
import type { StepVerdict } from "../../plan/verdicts";
import { readStoredPlan } from "../queue/queueItems";
import type {
  Skill,
  SkillParameter,
  SkillParameterKind,
  SkillProvenance,
  SkillVersion,
  VerificationPolicy,
} from "./skillTypes";

type Json = Record<string, unknown>;

const PARAMETER_KINDS: readonly SkillParameterKind[] = ["url", "filename", "text", "number"];
const VERDICTS: readonly StepVerdict["verdict"][] = ["verified", "failed", "unverifiable"];
const VERDICT_METHODS: readonly StepVerdict["method"][] = ["element_state", "vision", "none"];
const POLICIES: readonly VerificationPolicy[] = ["strict", "standard", "lenient"];
const RESOLUTIONS = ["dwm_fingerprint", "exact_id"] as const;
const OUTCOMES = ["completed", "failed"] as const;

/** A plan with at least one step, read as the history reads one. */
function readRunnablePlan(value: unknown): MultiWindowMissionPlan | undefined {
  const plan = readStoredPlan(value);
  return plan && plan.phases.some((phase) => phase.steps.length > 0) ? plan : undefined;
}

function readParameter(value: unknown): SkillParameter | null {
  if (!isPlainObject(value) || typeof value.id !== "string" || !isPlainObject(value.source)) return null;
  const { phaseId, stepId, paramPath } = value.source;
  if (typeof phaseId !== "string" || typeof stepId !== "string" || typeof paramPath !== "string") return null;
  const stored = value.defaultValue;
  return {
    id: value.id,
    label: textOr(value.label, value.id),
    kind: oneOf(PARAMETER_KINDS, value.kind) ?? "text",
    source: { phaseId, stepId, paramPath },
    defaultValue: isFiniteNumber(stored) ? String(stored) : textOr(stored, ""),
  };
}

function readProvenance(value: unknown): SkillProvenance | null {
  if (!isPlainObject(value) || typeof value.stepId !== "string" || typeof value.phaseId !== "string") return null;
  const entry: SkillProvenance = {
    stepId: value.stepId,
    phaseId: value.phaseId,
    baselineSuccess: value.baselineSuccess === true,
    baselineVerdict: oneOf(VERDICTS, value.baselineVerdict) ?? "unverifiable",
  };
  put(entry, "locationId", textOr(value.locationId, undefined));
  put(entry, "resolutionMethod", oneOf(RESOLUTIONS, value.resolutionMethod));
  put(entry, "learnedWaitMs", numberOr(value.learnedWaitMs, undefined));
  if (value.taskCritical === true) entry.taskCritical = true;
  if (value.derivedProbe === true) entry.derivedProbe = true;
  if (value.verificationWaived === true) entry.verificationWaived = true;
  put(entry, "sourceRecordingId", textOr(value.sourceRecordingId, undefined));
  put(entry, "sourceLiveSessionId", textOr(value.sourceLiveSessionId, undefined));
  return entry;
}

function readVerdict(value: unknown): StepVerdict | undefined {
  if (!isPlainObject(value)) return undefined;
  const verdict = oneOf(VERDICTS, value.verdict);
  if (!verdict) return undefined;
  const read: StepVerdict = { verdict, method: oneOf(VERDICT_METHODS, value.method) ?? "none" };
  put(read, "confidence", numberOr(value.confidence, undefined));
  return read;
}

const TRACE_STEP_MEMBERS = [
  "phaseId",
  "stepId",
  "action",
  "runtimeParams",
  "locationId",
  "resolvedWindowId",
  "elementAnchor",
  "postElementAnchor",
  "attempts",
  "success",
  "elapsedMs",
  "verification",
  "repaired",
  "verified",
];
const objectOr = (value: unknown): JsonObject | undefined => (isPlainObject(value) ? value : undefined);

function readTraceStep(value: unknown): TraceStep | null {
  if (!isPlainObject(value) || typeof value.stepId !== "string") return null;
  const step: TraceStep = {
    ...unknownMembers(value, TRACE_STEP_MEMBERS),
    phaseId: textOr(value.phaseId, ""),
    stepId: value.stepId,
    action: textOr(value.action, ""),
    runtimeParams: objectOr(value.runtimeParams) ?? {},
    attempts: numberOr(value.attempts, 0),
    success: value.success === true,
    elapsedMs: numberOr(value.elapsedMs, 0),
  };
  put(step, "locationId", textOr(value.locationId, undefined));
  put(step, "resolvedWindowId", textOr(value.resolvedWindowId, undefined));
  put(step, "elementAnchor", objectOr(value.elementAnchor));
  put(step, "postElementAnchor", objectOr(value.postElementAnchor));
  put(step, "verification", readVerdict(value.verification));
  if (value.repaired === true) step.repaired = true;
  if (typeof value.verified === "boolean") step.verified = value.verified;
  return step;
}

function readTrace(value: unknown, planId: string): RunTrace {
  const trace = isPlainObject(value) ? value : {};
  return {
    planId: textOr(trace.planId, planId),
    runId: textOr(trace.runId, ""),
    startedAt: numberOr(trace.startedAt, 0),
    finishedAt: numberOr(trace.finishedAt, 0),
    outcome: oneOf(OUTCOMES, trace.outcome) ?? "failed",
    steps: readEach(trace.steps, readTraceStep),
    captureStats: readCaptureStats(trace.captureStats),
  };
}

function readVersion(value: unknown): SkillVersion | null {
  if (!isPlainObject(value) || !isFiniteNumber(value.version)) return null;
  const plan = readRunnablePlan(value.plan);
  return plan ? { version: value.version, at: numberOr(value.at, 0), plan, note: textOr(value.note, "") } : null;
}

const SKILL_MEMBERS = [
  "schemaVersion",
  "id",
  "name",
  "createdAt",
  "updatedAt",
  "plan",
  "parameters",
  "provenance",
  "baselineTrace",
  "versions",
  "stats",
  "distilledFromPlanId",
  "verificationPolicy",
  "verificationPending",
  "sourceRecordingId",
  "sourceLiveSessionId",
];

/**
 * A stored or imported value as a skill, or null when it is none. Stats are left as stored for the
 * normalisation that follows every read.
 */
export function readSkill(value: unknown): Skill | null {
  if (!isPlainObject(value) || typeof value.id !== "string" || typeof value.name !== "string") return null;
  if (value.schemaVersion !== 1 && value.schemaVersion !== 2) return null;
  const plan = readRunnablePlan(value.plan);
  if (!plan) return null;
  const stored: Json = value;
  const createdAt = numberOr(stored.createdAt, 0);
  const skill: Skill = {
    ...unknownMembers(stored, SKILL_MEMBERS),
    schemaVersion: value.schemaVersion,
    id: value.id,
    name: value.name,
    createdAt,
    updatedAt: numberOr(stored.updatedAt, createdAt),
    plan,
    parameters: readEach(stored.parameters, readParameter),
    provenance: readEach(stored.provenance, readProvenance),
    baselineTrace: readTrace(stored.baselineTrace, plan.id),
    versions: readEach(stored.versions, readVersion),
    stats: (isPlainObject(stored.stats) ? stored.stats : {}) as unknown as Skill["stats"],
    distilledFromPlanId: textOr(stored.distilledFromPlanId, plan.id),
  };
  put(skill, "verificationPolicy", oneOf(POLICIES, stored.verificationPolicy));
  if (stored.verificationPending === true) skill.verificationPending = true;
  put(skill, "sourceRecordingId", textOr(stored.sourceRecordingId, undefined));
  put(skill, "sourceLiveSessionId", textOr(stored.sourceLiveSessionId, undefined));
  return skill;
}

export interface SkillListRead {
  /** Each skill read, beside the stored value it was read from. */
  entries: { skill: Skill; stored: unknown }[];
  /** Stored entries that were no skill. */
  dropped: number;
}

/** The skills of a stored or imported list, with how many entries were left out; anything but a list reads as empty. */
export function readSkillListCounted(value: unknown): SkillListRead {
  const read: SkillListRead = { entries: [], dropped: 0 };
  if (!Array.isArray(value)) return read;
  for (const stored of value) {
    const skill = readSkill(stored);
    if (skill) read.entries.push({ skill, stored });
    else read.dropped += 1;
  }
  return read;
}
