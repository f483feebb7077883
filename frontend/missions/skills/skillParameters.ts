// The parameter pass: the literals a run typed or navigated to are offered to the model, which
// says which are task inputs; those become "${id}" placeholders with the literal as default.

import type { GenerateOptions, LlmTask } from "../../models/llmService";
import { parseLlmJson } from "../../models/parseLlmJson";
import type { MultiWindowMissionPlan } from "../../plan/planTypes";
import { isPlainObject } from "../../plan/planTypes";
import { type BoundLiteral, placeholderOf } from "./parameterChecks";
import { isSecretTypeStep } from "./postStateChecks";
import { holdsSecret } from "./secretText";
import type { SkillParameter, SkillParameterKind } from "./skillTypes";

export interface SkillModel {
  generateContent(prompt: string, task: LlmTask, options?: GenerateOptions): Promise<string>;
}

export interface ParameterCandidate {
  phaseId: string;
  stepId: string;
  field: string;
  value: string;
  action: string;
  kind: SkillParameterKind;
  /** A masked or credential-filled typing: its value is never shown to the model. */
  secret: boolean;
}

export const MASKED_CANDIDATE_VALUE = "(masked secret)";

/** A literal the pass bound, with the step it was taken from: the plan's checks follow it. */
export type SourcedLiteral = BoundLiteral & { stepId: string };

export const PARAMS_PARSE_LABEL = "skill.distill.params";
export const PARAMETER_ID_MAX = 32;
const CANDIDATE_VALUE_MAX = 200;
const KINDS: readonly SkillParameterKind[] = ["url", "filename", "text", "number"];
const CANDIDATE_FIELDS: Readonly<Record<string, readonly string[]>> = { type: ["text"], navigate: ["url", "command"] };
const FILE_NAME = /\.(pdf|docx?|xlsx?|csv|txt|png|jpe?g|json|md|pptx?)$/i;

export const PARAMS_SCHEMA = {
  type: "object",
  properties: {
    items: {
      type: "array",
      items: {
        type: "object",
        properties: {
          stepId: { type: "string" },
          field: { type: "string" },
          isParameter: { type: "boolean" },
          label: { type: "string" },
          kind: { type: "string", enum: KINDS },
        },
        required: ["stepId", "field", "isParameter"],
      },
    },
  },
  required: ["items"],
};

function localKind(action: string, value: string): SkillParameterKind {
  if (action === "navigate" || /^https?:\/\//i.test(value)) return "url";
  if (FILE_NAME.test(value)) return "filename";
  return /^[+-]?\d+(\.\d+)?$/.test(value.trim()) ? "number" : "text";
}

export function parameterCandidates(plan: MultiWindowMissionPlan): ParameterCandidate[] {
  const candidates: ParameterCandidate[] = [];
  for (const phase of plan.phases)
    for (const step of phase.steps) {
      const action = step.action.trim().toLowerCase();
      for (const field of CANDIDATE_FIELDS[action] ?? []) {
        const value = step.params[field];
        if (typeof value !== "string" || value.trim() === "" || value.includes("${")) continue;
        const secret = isSecretTypeStep(step);
        candidates.push({
          phaseId: phase.id,
          stepId: step.id,
          field,
          value,
          action,
          kind: localKind(action, value),
          secret,
        });
      }
    }
  return candidates;
}

export function parameterPrompt(goal: string, candidates: readonly ParameterCandidate[]): string {
  const cut = (value: string) =>
    value.length > CANDIDATE_VALUE_MAX ? `${value.slice(0, CANDIDATE_VALUE_MAX)}…` : value;
  return [
    "You are parameterizing a recorded desktop workflow so it can be re-run with different inputs.",
    `Workflow goal: ${goal || "(none)"}`,
    "",
    "Below are literal string values the workflow typed or navigated to. For each, decide whether it",
    "is a TASK INPUT that should become a reusable parameter (e.g. a search query, a target URL, a",
    "person name, a filename) versus a FIXED UI affordance that must stay literal (e.g. a menu label,",
    "a keyboard hint, a fixed landing page that is part of the procedure itself).",
    "",
    "Be conservative: when unsure, prefer isParameter=false. A wrong parameterization silently breaks",
    "every future run. Provide a short human label and a kind for the ones you do mark as parameters.",
    "",
    "Candidates:",
    ...candidates.map(
      (c, i) =>
        `${i + 1}. stepId=${JSON.stringify(c.stepId)} field=${JSON.stringify(c.field)} action=${JSON.stringify(c.action)} value=${JSON.stringify(c.secret ? MASKED_CANDIDATE_VALUE : cut(c.value))}`,
    ),
  ].join("\n");
}

/** A snake_case id of at most 32 characters, unique among `taken`; a suffix keeps the limit. */
export function parameterId(label: string, taken: ReadonlySet<string>): string {
  const base =
    label
      .toLowerCase()
      .replace(/[^a-z0-9]+/g, "_")
      .replace(/^_+|_+$/g, "")
      .slice(0, PARAMETER_ID_MAX) || "param";
  if (!taken.has(base)) return base;
  for (let n = 2; ; n++) {
    const suffix = `_${n}`;
    const id = `${base.slice(0, PARAMETER_ID_MAX - suffix.length)}${suffix}`;
    if (!taken.has(id)) return id;
  }
}

const text = (value: unknown) => (typeof value === "string" && value.trim() !== "" ? value.trim() : undefined);

export async function extractSkillParameters(
  plan: MultiWindowMissionPlan,
  goal: string,
  model: SkillModel,
): Promise<{ plan: MultiWindowMissionPlan; parameters: SkillParameter[]; bound: SourcedLiteral[] }> {
  const candidates = parameterCandidates(plan);
  if (candidates.length === 0) return { plan, parameters: [], bound: [] };
  const reply = await model.generateContent(parameterPrompt(goal, candidates), "planning", { schema: PARAMS_SCHEMA });
  const parsed = parseLlmJson(reply, PARAMS_PARSE_LABEL);
  if (!isPlainObject(parsed) || !Array.isArray(parsed.items))
    throw new Error(`The parameter reply has no items list (${PARAMS_PARSE_LABEL}).`);
  const copy = structuredClone(plan);
  const steps = new Map(copy.phases.flatMap((phase) => phase.steps.map((step) => [step.id, step] as const)));
  const taken = new Set<string>();
  const parameters: SkillParameter[] = [];
  const bound: SourcedLiteral[] = [];
  for (const item of parsed.items) {
    if (!isPlainObject(item) || item.isParameter !== true) continue;
    const candidate = candidates.find((c) => c.stepId === item.stepId && c.field === item.field);
    const step = candidate && steps.get(candidate.stepId);
    if (!candidate || !step || step.params[candidate.field] !== candidate.value) continue;
    // A secret's label comes from the model, which never saw the value; one naming it anyway is not kept.
    const { secret } = candidate;
    const given = text(item.label);
    const label = given !== undefined && secret && holdsSecret(given, candidate.value) ? undefined : given;
    const id = parameterId(label ?? candidate.field, taken);
    taken.add(id);
    step.params[candidate.field] = placeholderOf(id);
    const kind = KINDS.includes(item.kind as SkillParameterKind) ? (item.kind as SkillParameterKind) : candidate.kind;
    // A masked or credential-filled typing is a secret: its checks go rather than carry the value,
    // and the skill keeps no default of it.
    bound.push({ id, literal: candidate.value, secret, stepId: step.id });
    parameters.push({
      id,
      label: label ?? candidate.field,
      kind,
      source: { phaseId: candidate.phaseId, stepId: candidate.stepId, paramPath: candidate.field },
      defaultValue: secret ? "" : candidate.value,
    });
  }
  return { plan: copy, parameters, bound };
}
