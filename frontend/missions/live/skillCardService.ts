// A skill card for a finalized live recording (one model call: name, description, when to use it,
// how it is verified, which literals become parameters) and the draft skill made from the card,
// the recording and the session's verdicts without a second run. The model only picks among the
// recording's own literals: anything else it names is dropped.

import type { MacroParameter, MacroRecording, MacroStep } from "../../macros/macroRecording";
import { CURRENT_SCHEMA_VERSION } from "../../macros/macroRecording";
import type { LlmTask } from "../../models/llmService";
import type { MultiWindowMissionPlan } from "../../plan/planTypes";
import { isPlainObject } from "../../plan/planTypes";
import type { RunTrace, TraceStep } from "../../plan/run";
import type { StepVerdict } from "../../plan/verdicts";
import type { DistillOptions, DistillResult } from "../skills/skillDistiller";
import { recordingTrace } from "../skills/skillFromRecording";
import { placeholderOf } from "../skills/parameterChecks";
import type { SourcedLiteral } from "../skills/skillParameters";
import type { Skill, SkillParameter, SkillParameterKind } from "../skills/skillTypes";
import { CARD_TEXT_CHARS, liveStepSummary } from "./liveStepSummary";
import { type CardField, type CardSession, cardPrompt, stepLiteral, verificationCounts } from "./skillCardPrompt";

export type { CardField, CardSession };

export type CardParameterKind = "text" | "url" | "file" | "date" | "secret";

export interface CandidateParameter {
  id: string;
  label: string;
  kind: CardParameterKind;
  /** Absent for secrets. */
  defaultValue?: string;
  stepSeq: number;
  field: CardField;
}

export interface SkillCard {
  suggestedName: string;
  description: string;
  whenToUse: string;
  verificationSummary: string;
  candidateParameters: CandidateParameter[];
}

export type StepVerdictName = StepVerdict["verdict"];

export interface SkillCardDeps {
  model: { generateContent(prompt: string, task: LlmTask): Promise<string> };
  parse: (text: string, label: string) => unknown;
  toPlan: (recording: MacroRecording, goal: string) => MultiWindowMissionPlan;
  distill: (plan: MultiWindowMissionPlan, trace: RunTrace, options: DistillOptions) => Promise<DistillResult>;
  skillFromDraft: (draft: DistillResult["draft"]) => Skill;
  skills: { save(skill: Skill): Skill };
  recordings: { upsertRecording(recording: MacroRecording): void };
  now: () => number;
}

export const CARD_PARSE_LABEL = "liveSkillDraft.card";
export const CARD_ID_MAX = 32;
const KINDS: readonly CardParameterKind[] = ["text", "url", "file", "date", "secret"];

export const CARD_DEFAULTS = {
  description: (name: string) => `Recorded live workflow ${JSON.stringify(name)}.`,
  whenToUse: "When repeating the demonstrated workflow.",
  verification: (c: number, n: number, d: number) => `${c} of ${n} steps carry harvested postconditions (${d} checks).`,
} as const;

/** Lower case, runs outside a–z and 0–9 as "_", trimmed of "_", at most 32 characters; the field when empty. */
export function normalizeCandidateId(raw: string, field: string): string {
  const id = raw
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "_")
    .replace(/^_+|_+$/g, "")
    .slice(0, CARD_ID_MAX);
  return id || field;
}

function uniqueId(id: string, taken: Set<string>): string {
  let unique = id;
  for (let n = 2; taken.has(unique); n += 1) unique = `${id}_${n}`;
  taken.add(unique);
  return unique;
}

const text = (value: unknown) => (typeof value === "string" && value.trim() ? value.trim() : undefined);

function readCandidates(value: unknown, steps: readonly MacroStep[]): CandidateParameter[] {
  if (!Array.isArray(value)) return [];
  const taken = new Set<string>();
  const out: CandidateParameter[] = [];
  for (const entry of value) {
    if (!isPlainObject(entry)) continue;
    const step = steps.find((s) => s.seq === entry.stepSeq);
    const literal = step ? stepLiteral(step) : null;
    if (!step || !literal || (entry.field !== undefined && entry.field !== literal.field)) continue;
    const kind = KINDS.includes(entry.kind as CardParameterKind) ? (entry.kind as CardParameterKind) : "text";
    const raw = text(entry.id) ?? text(entry.label) ?? literal.field;
    const id = uniqueId(normalizeCandidateId(raw, literal.field), taken);
    const candidate: CandidateParameter = {
      id,
      label: text(entry.label) ?? id,
      kind,
      stepSeq: step.seq,
      field: literal.field,
    };
    if (kind !== "secret") candidate.defaultValue = literal.value;
    out.push(candidate);
  }
  return out;
}

/** A model's reply as a card; anything missing takes its default, and a reply that is no object gives none. */
export function readSkillCard(reply: unknown, recording: MacroRecording): SkillCard {
  const fields = isPlainObject(reply) ? reply : {};
  const { carrying, checks } = verificationCounts(recording.steps);
  return {
    suggestedName: text(fields.suggestedName) ?? recording.displayName,
    description: text(fields.description) ?? CARD_DEFAULTS.description(recording.displayName),
    whenToUse: text(fields.whenToUse) ?? CARD_DEFAULTS.whenToUse,
    verificationSummary:
      text(fields.verificationSummary) ?? CARD_DEFAULTS.verification(carrying, recording.steps.length, checks),
    candidateParameters: readCandidates(fields.candidateParameters, recording.steps),
  };
}

const SKILL_KINDS: Record<CardParameterKind, SkillParameterKind> = {
  url: "url",
  file: "filename",
  text: "text",
  date: "text",
  secret: "text",
};
const MACRO_KINDS: Record<CardParameterKind, MacroParameter["kind"]> = {
  url: "url",
  file: "text",
  text: "text",
  date: "text",
  secret: "secret",
};

/** The recording's plan as if it had just run: each step done once with the session's verdict. */
export function liveTrace(
  plan: MultiWindowMissionPlan,
  recording: MacroRecording,
  verdicts: Readonly<Record<number, StepVerdictName>>,
  at: number,
): RunTrace {
  const recorded = new Map(recording.steps.map((step) => [`macro_${step.seq}`, step]));
  const trace = recordingTrace(plan, at);
  trace.steps = trace.steps.map((step): TraceStep => {
    const source = recorded.get(step.stepId);
    if (!source) return step;
    const verdict = verdicts[source.seq];
    const live: TraceStep = {
      ...step,
      resolvedWindowId: source.recordedWindowId,
      verification: verdict ? { verdict, method: "element_state" } : { verdict: "unverifiable", method: "none" },
    };
    if (source.elementAnchor) live.elementAnchor = structuredClone(source.elementAnchor) as TraceStep["elementAnchor"];
    if (source.postElementAnchor)
      live.postElementAnchor = structuredClone(source.postElementAnchor) as TraceStep["postElementAnchor"];
    return live;
  });
  return trace;
}

/**
 * Puts "${id}" in place of each chosen literal that is still there, and the recorded checks that
 * expected it follow; the skill's parameters.
 */
function bindParameters(plan: MultiWindowMissionPlan, recording: MacroRecording, chosen: CandidateParameter[]) {
  const phase = plan.phases[0];
  const bound: { candidate: CandidateParameter; literal: SourcedLiteral; parameter: SkillParameter }[] = [];
  for (const candidate of chosen) {
    const recorded = recording.steps.find((s) => s.seq === candidate.stepSeq);
    const literal = recorded ? stepLiteral(recorded) : null;
    const planStep = phase?.steps.find((s) => s.id === `macro_${candidate.stepSeq}`);
    if (!phase || !planStep || !literal || literal.field !== candidate.field) continue;
    if (planStep.params[candidate.field] !== literal.value) continue;
    planStep.params[candidate.field] = placeholderOf(candidate.id);
    const secret = candidate.kind === "secret";
    // A secret's typing is masked, so a replay hands its value to the engine, never to the plan.
    if (secret && candidate.field === "text") planStep.params.masked = true;
    bound.push({
      candidate,
      literal: { id: candidate.id, literal: literal.value, secret, stepId: planStep.id },
      parameter: {
        id: candidate.id,
        label: candidate.label,
        kind: SKILL_KINDS[candidate.kind],
        source: { phaseId: phase.id, stepId: planStep.id, paramPath: candidate.field },
        defaultValue: candidate.kind === "secret" ? "" : literal.value,
      },
    });
  }
  return bound;
}

function withMacroParameters(recording: MacroRecording, chosen: CandidateParameter[]): MacroRecording | null {
  const known = new Set((recording.parameters ?? []).map((p) => p.id));
  const added: MacroParameter[] = chosen
    .filter((candidate) => !known.has(candidate.id))
    .map((candidate) => {
      const parameter: MacroParameter = {
        id: candidate.id,
        label: candidate.label,
        kind: MACRO_KINDS[candidate.kind],
        occurrences: [{ stepSeq: candidate.stepSeq, field: candidate.field }],
      };
      if (candidate.kind !== "secret" && candidate.defaultValue !== undefined)
        parameter.defaultValue = candidate.defaultValue;
      return parameter;
    });
  if (added.length === 0) return null;
  return {
    ...structuredClone(recording),
    parameters: [...(recording.parameters ?? []), ...added],
    schemaVersion: CURRENT_SCHEMA_VERSION,
  };
}

export class SkillCardService {
  constructor(private readonly deps: SkillCardDeps) {}

  async draftSkillCard(session: CardSession, recording: MacroRecording): Promise<SkillCard> {
    const prompt = cardPrompt(session, recording, (step) => liveStepSummary(step, CARD_TEXT_CHARS));
    const reply = await this.deps.model.generateContent(prompt, "planning");
    return readSkillCard(this.deps.parse(reply, CARD_PARSE_LABEL), recording);
  }

  async createDraftSkill(
    card: SkillCard,
    recording: MacroRecording,
    session: CardSession,
    chosenIds: readonly string[],
    verdicts: Readonly<Record<number, StepVerdictName>>,
  ): Promise<Skill> {
    const plan = this.deps.toPlan(recording, card.suggestedName);
    plan.metadata = { ...plan.metadata, sourceRecordingId: recording.recordingId, sourceLiveSessionId: session.id };
    const trace = liveTrace(plan, recording, verdicts, this.deps.now());
    const chosen = card.candidateParameters.filter((candidate) => chosenIds.includes(candidate.id));
    const bound = bindParameters(plan, recording, chosen);
    const options: DistillOptions = {
      name: card.suggestedName,
      extractParams: false,
      policy: "standard",
      boundLiterals: bound.map((entry) => entry.literal),
    };
    let result = await this.deps.distill(plan, trace, options);
    if (!result.gate.ok) {
      const waivedStepIds = result.gate.criticalVerdicts
        .filter((entry) => entry.verdict === "unverifiable" && !entry.waived)
        .map((entry) => entry.stepId);
      result = await this.deps.distill(plan, trace, { ...options, waivedStepIds });
    }
    const skill = this.deps.skillFromDraft(result.draft);
    skill.parameters = bound.map((entry) => entry.parameter);
    skill.verificationPending = true;
    skill.sourceRecordingId = recording.recordingId;
    skill.sourceLiveSessionId = session.id;
    for (const entry of skill.provenance) {
      entry.sourceRecordingId = recording.recordingId;
      entry.sourceLiveSessionId = session.id;
    }
    const saved = this.deps.skills.save(skill);
    const updated = withMacroParameters(
      recording,
      bound.map((entry) => entry.candidate),
    );
    if (updated) this.deps.recordings.upsertRecording(updated);
    return saved;
  }
}
