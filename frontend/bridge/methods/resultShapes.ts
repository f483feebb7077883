// The shapes agents read again and again: the summary of a finished run, of a
// skill, of a journal entry and of an artifact.

import { traceStepVerdict } from "../../missions/engine/verification/traceStepVerdict";
import type { WorkspaceArtifact } from "../../missions/artifacts/workspaceArtifactService";
import type { JournalEntry } from "../../missions/records/journalFold";
import type { Skill } from "../../missions/skills/skillTypes";
import type { RunTrace, TraceStep } from "../../plan/run";

export interface VerdictCounts {
  verified: number;
  failed: number;
  unverifiable: number;
}

export function verdictCounts(steps: readonly Pick<TraceStep, "verification" | "verified">[]): VerdictCounts {
  const counts: VerdictCounts = { verified: 0, failed: 0, unverifiable: 0 };
  for (const step of steps) counts[traceStepVerdict(step)] += 1;
  return counts;
}

export function runSummary(trace: RunTrace) {
  const stats = trace.captureStats;
  return {
    planId: trace.planId,
    outcome: trace.outcome,
    startedAt: trace.startedAt,
    finishedAt: trace.finishedAt,
    durationMs: Math.max(0, trace.finishedAt - trace.startedAt),
    steps: trace.steps.length,
    stepsFailed: trace.steps.filter((s) => !s.success).length,
    stepsRepaired: trace.steps.filter((s) => s.repaired).length,
    verdicts: verdictCounts(trace.steps),
    failedSteps: trace.steps
      .filter((s) => !s.success)
      .slice(0, 10)
      .map((s) => ({ phaseId: s.phaseId, stepId: s.stepId, action: s.action, attempts: s.attempts })),
    captureStats: stats
      ? { attempted: stats.attempted, charsGathered: stats.charsGathered, keysStored: [...stats.keysStored] }
      : null,
  };
}

export function skillSummary(skill: Skill) {
  const { stats } = skill;
  return {
    id: skill.id,
    name: skill.name,
    goal: skill.plan.goal,
    parameters: skill.parameters.map((p) => ({
      id: p.id,
      label: p.label,
      kind: p.kind,
      required: !p.defaultValue?.trim(),
      default: p.defaultValue,
    })),
    phases: skill.plan.phases.length,
    steps: skill.plan.phases.reduce((sum, phase) => sum + phase.steps.length, 0),
    stats: {
      runs: stats.runs,
      successfulRuns: stats.successfulRuns,
      verifiedRuns: stats.verifiedRuns,
      deterministicExecutionRate:
        stats.totalSteps > 0 ? Math.round((stats.deterministicSteps / stats.totalSteps) * 1000) / 1000 : null,
    },
    updatedAt: skill.updatedAt,
  };
}

/** Who started a journal run: the agent the gateway remembers, else the entry's own record. */
export function journalRunSummary(entry: JournalEntry, attribution: string | undefined) {
  return {
    runId: entry.runId,
    planId: entry.planId,
    goal: entry.goal ?? "",
    outcome: entry.outcome,
    startedAt: entry.startedAt,
    finishedAt: entry.finishedAt,
    totalSteps: entry.totalSteps,
    failedSteps: entry.failedSteps,
    repairedSteps: entry.repairedSteps,
    consequentialSteps: entry.consequentialSteps,
    navigations: [...entry.navigations],
    windowsAppeared: [...entry.windowsAppeared],
    startedBy: attribution ?? entry.agentName ?? (entry.source === "agent" ? "agent" : "app"),
  };
}

export function artifactSummary(artifact: WorkspaceArtifact) {
  return {
    name: artifact.name,
    type: artifact.type,
    planId: artifact.workflowId,
    phaseId: artifact.phaseId,
    mimeType: artifact.mimeType,
    sizeChars: artifact.sizeChars,
    filePath: artifact.filePath ?? null,
    timestamp: artifact.timestamp,
  };
}

/** A text cut to `max` characters, ending in "…" when it was longer. */
export function cutText(text: string, max: number): string {
  return text.length > max ? `${text.slice(0, max)}…` : text;
}
