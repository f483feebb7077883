// Single-step repair during a skill replay: one model call with the failing step, its baseline
// and provenance, the world matrix and the live windows. A repair never makes or edits a command,
// and repairs that worked can be kept as a new version of the skill's plan.

import { COMMAND_PARAM_KEYS, isCommandAction, isCommandStep } from "../../plan/actionVocabulary";
import { stripEngineOnlyParamsOf } from "../../plan/engineOnlyParams";
import type { JsonObject, MultiWindowMissionPlan } from "../../plan/planTypes";
import type { RunTrace } from "../../plan/run";
import type { RepairAnswer, RepairHandler, RepairRequest } from "../../plan/verdicts";
import {
  type BuiltInRepairDeps,
  REPAIR_MATRIX_MAX_CHARS,
  REPAIR_SCHEMA,
  REPAIR_TIMEOUT_MS,
  REPAIR_WINDOW_LINES,
  REPAIR_WINDOW_LINE_MAX_CHARS,
  type LiveNativeWindow,
  readRepairReply,
} from "../engine/verification/repairHandler";
import { secretParameterIds } from "./skillBinding";
import type { Skill } from "./skillTypes";

const SECRET_TYPING_PARAMS = ["masked", "secretRef"] as const;

export const SKILL_REPAIR_PARSE_LABEL = "skill.repair";
export const DEFAULT_SKILL_REPAIR_NOTE = "repaired step";
export const KEPT_REPAIRS_FALLBACK_NOTE = "repair write-back";

export type SkillRepairDeps = BuiltInRepairDeps;

export interface SkillRepair {
  stepId: string;
  phaseId: string;
  note: string;
  failureReason: string;
  repairedAction?: string;
  repairedParams?: JsonObject;
}

export function buildSkillRepairPrompt(
  skill: Pick<Skill, "name" | "baselineTrace" | "provenance">,
  request: RepairRequest,
  context: { matrix: string; windows: readonly LiveNativeWindow[] },
): string {
  const { step, verificationDelta: delta } = request;
  const lines = [
    "A previously-working desktop automation step just failed during deterministic skill replay.",
    "Repair ONLY this single step. Do not re-plan the whole workflow. Return a minimal fix:",
    "a corrected target window (params.windowId), corrected coordinates/text, an alternate action,",
    "and/or a short wait before retry. If you cannot confidently repair it, set canRepair=false.",
    "",
    `Skill: ${skill.name}`,
    `Failure reason: ${request.failureReason}`,
    `Engine message: ${request.lastMessage || "(none)"}`,
  ];
  if (delta)
    lines.push(
      "",
      "VERIFICATION DRIFT — the step ran but its post-condition probe FAILED. This is the real",
      'problem: the action "succeeded" yet the expected success-state element is not present',
      "(e.g. a modal intercepted the click, server-side validation rejected the form, or the",
      "navigation landed on the wrong state). Repair so the expected landmark appears.",
      `Expected (must be visible after the action): ${JSON.stringify(delta.appearedAfter ?? delta.expectAnchor ?? {})}`,
      `Expectation: ${delta.expect || "visible"}; current verdict: ${delta.verdict}`,
    );
  const baseline = skill.baselineTrace?.steps?.find((entry) => entry.stepId === step.id);
  const provenance = skill.provenance.find((entry) => entry.stepId === step.id);
  const shown = (value: unknown) => (value === undefined || value === null || value === "" ? "?" : String(value));
  const windows = context.windows
    .slice(0, REPAIR_WINDOW_LINES)
    .map((w) => `${w.id} — ${w.process_name}: ${w.title}`.slice(0, REPAIR_WINDOW_LINE_MAX_CHARS));
  lines.push(
    "",
    "Failing step (current):",
    JSON.stringify({ action: step.action, params: step.params }, null, 2),
    "",
    "Baseline (known-good) for this step:",
    baseline
      ? JSON.stringify({
          action: baseline.action,
          resolvedWindowId: baseline.resolvedWindowId,
          locationId: baseline.locationId,
          attempts: baseline.attempts,
        })
      : "(no baseline record)",
    provenance
      ? `Provenance: locationId=${shown(provenance.locationId)} method=${shown(provenance.resolutionMethod)} learnedWaitMs=${shown(provenance.learnedWaitMs)}`
      : "Provenance: (none)",
    "",
    context.matrix.slice(0, REPAIR_MATRIX_MAX_CHARS) || "[DESKTOP_WORLD_MATRIX] (empty)",
    "",
    "Live native windows (authoritative for current HWNDs):",
    ...(windows.length ? windows : ["(no live native windows)"]),
  );
  return lines.join("\n");
}

/** A repair that would turn a step into a command, or write program text into one. */
export function repairMakesCommand(
  step: { action: string; params: JsonObject },
  repair: { repairedAction?: string; repairedParams?: JsonObject },
): boolean {
  if (repair.repairedAction !== undefined && isCommandAction(repair.repairedAction)) return true;
  const params = repair.repairedParams;
  if (!params) return false;
  const action = repair.repairedAction ?? step.action;
  if (!isCommandStep(action, { ...step.params, ...params })) return false;
  return COMMAND_PARAM_KEYS.some((key) => key in params) || !isCommandStep(step.action, step.params);
}

export function createSkillRepairHandler(skill: Skill, repairs: SkillRepair[], deps: SkillRepairDeps): RepairHandler {
  return async (request): Promise<RepairAnswer | null> => {
    let answer: RepairAnswer | null;
    try {
      const windows = await deps.liveNativeWindows().catch(() => []);
      const matrix = deps.worldMatrix(REPAIR_MATRIX_MAX_CHARS);
      const prompt = buildSkillRepairPrompt(skill, request, { matrix, windows });
      const reply = await deps.generate(prompt, "planning", {
        schema: REPAIR_SCHEMA,
        timeoutMs: REPAIR_TIMEOUT_MS,
        maxRetries: 0,
      });
      answer = readRepairReply(deps.parse(reply, SKILL_REPAIR_PARSE_LABEL), DEFAULT_SKILL_REPAIR_NOTE);
    } catch {
      return null;
    }
    if (!answer || repairMakesCommand(request.step, answer)) return null;
    const repair: SkillRepair = {
      stepId: request.step.id,
      phaseId: request.phase.id,
      note: answer.note,
      failureReason: request.failureReason,
    };
    if (answer.repairedAction !== undefined) repair.repairedAction = answer.repairedAction;
    if (answer.repairedParams !== undefined) repair.repairedParams = structuredClone(answer.repairedParams);
    repairs.push(repair);
    return answer;
  };
}

/** The repairs whose step succeeded in the run: the ones worth offering to keep. */
export function repairsThatWorked(repairs: readonly SkillRepair[], trace: RunTrace): SkillRepair[] {
  const succeeded = new Set(trace.steps.filter((step) => step.success).map((step) => step.stepId));
  return repairs.filter((repair) => succeeded.has(repair.stepId));
}

/** The skill's plan with the repairs written in (parameter placeholders kept) and the version note. */
export function planWithRepairs(
  skill: Pick<Skill, "plan" | "parameters">,
  repairs: readonly SkillRepair[],
): { plan: MultiWindowMissionPlan; note: string; kept: SkillRepair[] } {
  const plan = structuredClone(skill.plan);
  const kept: SkillRepair[] = [];
  const secretIds = secretParameterIds(skill);
  for (const repair of repairs) {
    const step = plan.phases.find((p) => p.id === repair.phaseId)?.steps.find((s) => s.id === repair.stepId);
    if (!step || repairMakesCommand(step, repair)) continue;
    const sourceOf = skill.parameters.filter((p) => p.source.stepId === step.id);
    // A secret's typing stays a masked typing, or the next replay would write its value into the plan.
    const secretSource = sourceOf.some((p) => secretIds.has(p.id));
    if (repair.repairedAction && !secretSource) step.action = repair.repairedAction;
    if (repair.repairedParams) {
      const sources = new Set(sourceOf.map((p) => p.source.paramPath));
      if (secretSource) for (const key of SECRET_TYPING_PARAMS) sources.add(key);
      const params = structuredClone(repair.repairedParams);
      stripEngineOnlyParamsOf(params);
      for (const [key, value] of Object.entries(params)) if (!sources.has(key)) step.params[key] = value;
    }
    kept.push(repair);
  }
  const note = kept.map((repair) => `${repair.stepId}: ${repair.note}`).join("; ") || KEPT_REPAIRS_FALLBACK_NOTE;
  return { plan, note, kept };
}

/** Keeping repairs: the repaired plan becomes the skill's next version. */
export function keepRepairs(
  skills: { appendVersion(skillId: string, plan: MultiWindowMissionPlan, note: string): Skill | undefined },
  skill: Skill,
  repairs: readonly SkillRepair[],
): Skill | undefined {
  const { plan, note } = planWithRepairs(skill, repairs);
  return skills.appendVersion(skill.id, plan, note);
}
