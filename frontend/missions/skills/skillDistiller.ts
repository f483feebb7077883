// Distillation: one finished run (plan and trace) becomes a skill draft — the annotated plan,
// parameterised by one model call unless asked not to, with its gate — and a draft becomes a skill.

import { errorText } from "../../common/errorText";
import type { UsageScope } from "../../models/llmUsage";
import type { MultiWindowMissionPlan } from "../../plan/planTypes";
import { isPlainObject } from "../../plan/planTypes";
import type { RunTrace, TraceStep } from "../../plan/run";
import { selectCriticalSteps } from "./criticalSteps";
import { type DistillGate, evaluateDistillGate } from "./distillGate";
import { deriveElementProbe } from "./elementProbe";
import { annotatePlanForSkill } from "./planAnnotation";
import { planChecksFollowParameter } from "./parameterChecks";
import { type SkillModel, type SourcedLiteral, extractSkillParameters } from "./skillParameters";
import { maskSecretTexts } from "./secretText";
import {
  type Skill,
  type SkillDraft,
  type SkillParameter,
  type SkillProvenance,
  type VerificationPolicy,
  ZERO_SKILL_STATS,
  randomIdSuffix,
} from "./skillTypes";
import type { SkillWorldModel } from "./skillWorld";
import { verifySpecFromPostState } from "./postStateChecks";

export const UNTITLED_SKILL = "Untitled skill";

export interface DistillOptions {
  name?: string;
  extractParams?: boolean;
  policy?: VerificationPolicy;
  waivedStepIds?: Iterable<string>;
  /** Literals bound to parameters before distilling (Live Mode's card): the checks follow them too. */
  boundLiterals?: readonly SourcedLiteral[];
}

export interface DistillDeps {
  model?: SkillModel;
  usage?: { openUsageScope(): UsageScope };
  world?: SkillWorldModel;
}

export interface DistillResult {
  draft: SkillDraft;
  gate: DistillGate;
  tokensUsed: number;
  paramError?: string;
}

/**
 * The trace as a skill stores it: params as the skill's plan writes them (never the values a run
 * filled in, which may be secrets), no element values read from the screen, and no text that
 * holds a secret parameter's value (a title or name the screen showed it in).
 */
export function storedBaselineTrace(
  trace: RunTrace,
  plan: MultiWindowMissionPlan,
  secrets: readonly string[] = [],
): RunTrace {
  const templates = new Map(plan.phases.flatMap((phase) => phase.steps.map((step) => [step.id, step.params])));
  const { steps: traced, ...record } = trace;
  const steps = structuredClone(traced).map((step): TraceStep => {
    step.runtimeParams = structuredClone(templates.get(step.stepId) ?? {});
    if (step.postState?.targetElement) step.postState.targetElement.value = null;
    if (step.postState?.focusedElement) step.postState.focusedElement.value = null;
    return step;
  });
  return maskSecretTexts({ ...structuredClone(record), steps }, secrets);
}

/** Every bound literal's checks follow it; a derived probe that went no longer waits to be proved. */
function followParameters(
  plan: MultiWindowMissionPlan,
  provenance: SkillProvenance[],
  bound: readonly SourcedLiteral[],
): void {
  for (const literal of bound) {
    const dropped = planChecksFollowParameter(plan, literal, literal);
    for (const entry of provenance) if (dropped.has(entry.stepId)) delete entry.derivedProbe;
  }
}

/** Parameterised steps lose the step check taken from the baseline: it holds the old literal. */
function dropLiteralSpecs(plan: MultiWindowMissionPlan, parameters: SkillParameter[], derived: Set<string>): void {
  const parameterised = new Set(parameters.map((p) => p.source.stepId));
  for (const phase of plan.phases)
    for (const step of phase.steps) if (parameterised.has(step.id) && derived.has(step.id)) delete step.verify;
}

function metadataText(plan: MultiWindowMissionPlan, key: string): string | undefined {
  const value = isPlainObject(plan.metadata) ? plan.metadata[key] : undefined;
  return typeof value === "string" ? value : undefined;
}

export async function distillSkill(
  plan: MultiWindowMissionPlan,
  trace: RunTrace,
  options: DistillOptions = {},
  deps: DistillDeps = {},
): Promise<DistillResult> {
  const policy = options.policy ?? "standard";
  const annotated = annotatePlanForSkill(plan, trace, deps.world);
  let finalPlan = annotated.plan;
  let parameters: SkillParameter[] = [];
  let tokensUsed = 0;
  let paramError: string | undefined;
  let bound: SourcedLiteral[] = [...(options.boundLiterals ?? [])];
  if (options.extractParams !== false) {
    const scope = deps.usage?.openUsageScope();
    try {
      if (!deps.model) throw new Error("No model service for the parameter pass.");
      const pass = await extractSkillParameters(annotated.plan, plan.goal, deps.model);
      ({ plan: finalPlan, parameters } = pass);
      dropLiteralSpecs(finalPlan, parameters, annotated.derivedVerifyStepIds);
      bound = [...bound, ...pass.bound];
    } catch (error) {
      paramError = errorText(error);
      finalPlan = annotated.plan;
      parameters = [];
      bound = [...(options.boundLiterals ?? [])];
    } finally {
      tokensUsed = scope?.close() ?? 0;
    }
  }
  const provenance = annotated.provenance;
  followParameters(finalPlan, provenance, bound);
  const waived = new Set(options.waivedStepIds ?? []);
  for (const entry of provenance) if (waived.has(entry.stepId)) entry.verificationWaived = true;
  const gate = evaluateDistillGate(trace, { policy, plan: finalPlan, waivedStepIds: waived });
  const sourceRecordingId = metadataText(plan, "sourceRecordingId");
  const sourceLiveSessionId = metadataText(plan, "sourceLiveSessionId");
  if (sourceRecordingId)
    for (const entry of provenance) {
      entry.sourceRecordingId = sourceRecordingId;
      if (sourceLiveSessionId) entry.sourceLiveSessionId = sourceLiveSessionId;
    }
  const draft: SkillDraft = {
    name: options.name?.trim() || plan.goal.trim() || UNTITLED_SKILL,
    plan: finalPlan,
    parameters,
    provenance,
    baselineTrace: storedBaselineTrace(
      trace,
      finalPlan,
      bound.filter((literal) => literal.secret).map((literal) => literal.literal),
    ),
    distilledFromPlanId: trace.planId || plan.id,
    verificationPolicy: policy,
    verificationPending: provenance.some((entry) => entry.derivedProbe),
  };
  if (sourceRecordingId) draft.sourceRecordingId = sourceRecordingId;
  if (sourceLiveSessionId) draft.sourceLiveSessionId = sourceLiveSessionId;
  const result: DistillResult = { draft, gate, tokensUsed };
  if (paramError !== undefined) result.paramError = paramError;
  return result;
}

export function skillFromDraft(draft: SkillDraft, now: () => number = Date.now): Skill {
  const at = now();
  const { verificationPending, ...fields } = draft;
  const skill: Skill = {
    schemaVersion: 2,
    id: `skill_${randomIdSuffix(now)}`,
    createdAt: at,
    updatedAt: at,
    versions: [],
    stats: { ...ZERO_SKILL_STATS },
    ...structuredClone(fields),
  };
  if (verificationPending) skill.verificationPending = true;
  return skill;
}

/** The distillation operations as one group. */
export const skillDistiller = {
  distillSkill,
  evaluateDistillGate,
  skillFromDraft,
  verifySpecFromPostState,
  deriveElementProbe,
  selectCriticalSteps,
  annotatePlanForSkill,
  extractSkillParameters,
} as const;
