// Fakes of what the candidate card's actions borrow: a compiler answering the test's plan, an
// in-memory mission history, the queue, the macro library, the dry run, the skill cards and the
// privacy rule's inputs.

import { vi } from "vitest";
import type { DryRunReport } from "../../macros/macroDryRun";
import type { MacroRecording } from "../../macros/macroRecording";
import type { SkillCard } from "../../missions/live/skillCardService";
import type { Skill } from "../../missions/skills/skillTypes";
import type { MultiWindowMissionPlan } from "../../plan/planTypes";
import type { CandidateActionPorts } from "./candidateActions";

export const CARD: SkillCard = {
  suggestedName: "Close the month",
  description: "Closes the month.",
  whenToUse: "At month end.",
  verificationSummary: "0 of 1 steps carry harvested postconditions (0 checks).",
  candidateParameters: [
    { id: "period", label: "Period", kind: "text", defaultValue: "2026-11", stepSeq: 1, field: "text" },
  ],
};

export function dryRunReport(resolvableSteps: number, totalRunnableSteps: number): DryRunReport {
  return {
    recordingId: "rec_walk",
    generatedAt: 1,
    liveChecksRan: true,
    steps: [],
    resolvableSteps,
    totalRunnableSteps,
    warnings: [],
  };
}

/** The compiler answers `plan()`; the macro library holds the walked `recording`. */
export function actionPorts(fixtures: { plan: () => MultiWindowMissionPlan; recording: MacroRecording }) {
  const entries = new Map<string, { id: string; plan: MultiWindowMissionPlan }>();
  let nextEntry = 0;
  const record = (plan: MultiWindowMissionPlan) => {
    const entry = { id: `hist_${++nextEntry}`, plan: structuredClone(plan) };
    entries.set(entry.id, entry);
    return structuredClone(entry);
  };
  const recordings = new Map<string, MacroRecording>([[fixtures.recording.recordingId, fixtures.recording]]);
  const privacy = { localOnly: false, modelIsLocal: false, cloudAllowed: true };
  const ports = {
    compiler: { compile: vi.fn(async (_goal: string) => fixtures.plan()) },
    history: {
      recordPlan: vi.fn(record),
      replacePlan: vi.fn((planId: string, plan: MultiWindowMissionPlan) => {
        const held = [...entries.values()].find((entry) => entry.plan.id === planId);
        if (!held) return record(plan);
        const entry = { id: held.id, plan: structuredClone(plan) };
        entries.set(held.id, entry);
        return structuredClone(entry);
      }),
      getById: (id: string) => {
        const entry = entries.get(id);
        return entry && structuredClone(entry);
      },
    },
    queue: { enqueuePlan: vi.fn() },
    recordings: { get: (id: string) => recordings.get(id) },
    dryRun: vi.fn(async () => dryRunReport(1, 1)),
    skillCards: {
      draftSkillCard: vi.fn(async () => CARD),
      createDraftSkill: vi.fn(async () => ({ id: "skill_1", name: CARD.suggestedName }) as Skill),
    },
    liveSessionFor: vi.fn(() => null),
    privacy: {
      isLocalOnly: () => privacy.localOnly,
      planningModel: () => ({ label: "Cloud Planner", isLocal: privacy.modelIsLocal }),
      cloudAllowed: () => privacy.cloudAllowed,
    },
    timeline: { appendTimeline: vi.fn() },
    now: () => 7000,
  } satisfies CandidateActionPorts;
  return { ports, entries, recordings, privacy };
}
