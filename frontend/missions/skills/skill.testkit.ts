// Small plans, traces and skills for the skill tests.

import { macroRecordingToMissionPlan } from "../../macros/macroPlan";
import type { MacroRecording } from "../../macros/macroRecording";
import { parseLlmJson } from "../../models/parseLlmJson";
import type { MissionPhase, MissionStep, MultiWindowMissionPlan } from "../../plan/planTypes";
import type { RunTrace, TraceStep } from "../../plan/run";
import type { StepVerdict } from "../../plan/verdicts";
import { SkillCardService } from "../live/skillCardService";
import { distillSkill, skillFromDraft } from "./skillDistiller";
import type { Skill } from "./skillTypes";
import { ZERO_SKILL_STATS } from "./skillTypes";

export const step = (
  id: string,
  action: string,
  params: Record<string, unknown> = {},
  extra: Partial<MissionStep> = {},
) => ({ id, action, params, ...extra }) as MissionStep;

export const phase = (id: string, steps: MissionStep[], extra: Partial<MissionPhase> = {}): MissionPhase => ({
  id,
  label: `Phase ${id}`,
  targetApplication: { type: "window_title", value: "Inbox - Mail" },
  steps,
  failurePolicy: "abort",
  ...extra,
});

export const plan = (phases: MissionPhase[], extra: Partial<MultiWindowMissionPlan> = {}): MultiWindowMissionPlan => ({
  id: "plan_base",
  goal: "Send the weekly report to bob",
  chatId: "",
  phases,
  ...extra,
});

export function traceStep(
  s: MissionStep,
  phaseId: string,
  verdict?: StepVerdict["verdict"],
  extra: Partial<TraceStep> = {},
): TraceStep {
  const entry: TraceStep = {
    phaseId,
    stepId: s.id,
    action: s.action,
    runtimeParams: structuredClone(s.params),
    attempts: 1,
    success: true,
    elapsedMs: 5,
    ...extra,
  };
  if (verdict) entry.verification = { verdict, method: verdict === "unverifiable" ? "none" : "element_state" };
  return entry;
}

/** A completed trace of every step of the plan, each with the verdict given for it (default verified). */
export function traceOf(
  p: MultiWindowMissionPlan,
  verdicts: Record<string, StepVerdict["verdict"]> = {},
  extra: Partial<RunTrace> = {},
): RunTrace {
  return {
    planId: p.id,
    runId: `run_${p.id}`,
    startedAt: 1,
    finishedAt: 2,
    outcome: "completed",
    steps: p.phases.flatMap((ph) => ph.steps.map((s) => traceStep(s, ph.id, verdicts[s.id] ?? "verified"))),
    captureStats: { attempted: 0, byKind: {}, charsGathered: 0, keysStored: [], keysConsumed: [] },
    ...extra,
  };
}

/** The mail plan: type the recipient, click Send. */
export function mailPlan(): MultiWindowMissionPlan {
  return plan([
    phase("ph1", [
      step("s1", "type", { windowId: "native_65584", text: "bob", elementAnchor: { automationId: "toField" } }),
      step("s2", "click", { windowId: "native_65584", elementAnchor: { automationId: "sendButton" } }),
    ]),
  ]);
}

export function skillOf(p: MultiWindowMissionPlan, extra: Partial<Skill> = {}): Skill {
  return {
    schemaVersion: 2,
    id: "skill_a",
    name: "Mail bob",
    createdAt: 10,
    updatedAt: 10,
    plan: p,
    parameters: [],
    provenance: [],
    baselineTrace: traceOf(p),
    versions: [],
    stats: { ...ZERO_SKILL_STATS },
    distilledFromPlanId: p.id,
    ...extra,
  };
}

/** Live Mode's draft skill of a recording, with the card naming one candidate parameter. */
export async function liveDraftSkill(
  recording: MacroRecording,
  candidate: { stepSeq: number; field: string; id: string; kind: "text" | "secret" },
): Promise<Skill> {
  const reply = { candidateParameters: [candidate] };
  const service = new SkillCardService({
    model: { generateContent: async () => JSON.stringify(reply) },
    parse: parseLlmJson,
    toPlan: (r, goal) => macroRecordingToMissionPlan(r, goal, { newId: () => "plan_live" }),
    distill: (p, trace, options) => distillSkill(p, trace, options),
    skillFromDraft: (draft) => skillFromDraft(draft, () => 5),
    skills: { save: (skill) => skill },
    recordings: { upsertRecording: () => undefined },
    now: () => 5,
  });
  const session = { id: "live_1", startedAt: 1, messages: [] };
  const card = await service.draftSkillCard(session, recording);
  return service.createDraftSkill(card, recording, session, [candidate.id], { 1: "verified" });
}
