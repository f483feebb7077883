// Turns every finished run of the workflow engine into a procedural memory: which application, which
// kind of task, whether it worked, and the steps as the plan wrote them (never the values a run
// substituted into them, which may be captured text or vault secrets).

import { detectScoutIntents } from "../plan/scoutIntents";
import { type ExecutionTarget, type MultiWindowMissionPlan, isText } from "../plan/planTypes";
import type { Params } from "./actionParams";
import type { ProceduralMemoryService, ProceduralStep } from "./proceduralMemoryService";

/** The fields of a finished run's trace step that the recorder reads. */
export interface OutcomeTraceStep {
  phaseId: string;
  stepId: string;
  action: string;
  success?: boolean;
  verification?: { verdict?: string } | null;
  verified?: boolean;
  execution?: { scope?: string; environmentId?: string; driverId?: string } | null;
}

/** The fields of a finished run's trace that the recorder reads. */
export interface OutcomeTrace {
  planId: string;
  outcome: string;
  steps: OutcomeTraceStep[];
  defaultExecutionTarget?: ExecutionTarget;
}

export type SubscribeRunComplete = (listener: (trace: OutcomeTrace) => void) => () => void;
/** The plan the engine holds now, if any. */
export type CurrentPlan = () => MultiWindowMissionPlan | null | undefined;
/** A macro recording's application: its first window anchor's program name, else its process snapshot. */
export type RecordingApplication = (recordingId: string) => string | null | undefined;

export class RunOutcomeRecorder {
  private unsubscribe: (() => void) | null = null;
  private currentPlan: CurrentPlan = () => null;
  private recordingApplication: RecordingApplication = () => null;

  constructor(private readonly memory: Pick<ProceduralMemoryService, "recordRunOutcome">) {}

  /** Subscribes once; later calls change nothing. */
  init(
    subscribeRunComplete: SubscribeRunComplete,
    currentPlan: CurrentPlan,
    recordingApplication: RecordingApplication = () => null,
  ): void {
    if (this.unsubscribe) return;
    this.currentPlan = currentPlan;
    this.recordingApplication = recordingApplication;
    this.unsubscribe = subscribeRunComplete((trace) => this.record(trace));
  }

  dispose(): void {
    this.unsubscribe?.();
    this.unsubscribe = null;
  }

  record(trace: OutcomeTrace): void {
    try {
      const plan = this.currentPlan();
      if (!plan || plan.id !== trace.planId || !Array.isArray(trace.steps) || !trace.steps.length) return;
      const target = trace.defaultExecutionTarget;
      const inWorkspace = target?.kind === "environment";
      this.memory.recordRunOutcome({
        applicationId: this.applicationOf(plan),
        taskType: taskTypeOf(plan.goal),
        succeeded: trace.outcome === "completed" && trace.steps.every(stepSucceeded),
        steps: stepsOf(plan, trace.steps),
        scope: inWorkspace ? "environment" : "host",
        ...(inWorkspace ? { environmentId: target.environmentId } : {}),
        driverIds: trace.steps.map((step) => step.execution?.driverId).filter(isText),
      });
    } catch {
      // A memory that cannot be written never disturbs the run's other listeners.
    }
  }

  private applicationOf(plan: MultiWindowMissionPlan): string {
    const recordingId = plan.metadata?.sourceRecordingId;
    if (isText(recordingId)) {
      const application = this.recordingApplication(recordingId);
      if (isText(application)) return application;
    }
    const value = plan.phases?.[0]?.targetApplication?.value;
    return isText(value) ? value : "desktop";
  }
}

export function taskTypeOf(goal: unknown): string {
  const text = typeof goal === "string" ? goal : "";
  const intent = detectScoutIntents(text)[0];
  if (intent) return intent.intent.id;
  return (
    text
      .toLowerCase()
      .split(/\W+/)
      .find((word) => word.length > 3) ?? "general"
  );
}

function stepSucceeded(step: OutcomeTraceStep): boolean {
  return step.success !== false && step.verification?.verdict !== "failed" && step.verified !== false;
}

/** Trace steps in order, each with the params its plan step was written with (found by step id). */
function stepsOf(plan: MultiWindowMissionPlan, steps: OutcomeTraceStep[]): ProceduralStep[] {
  const planned = new Map<string, Params>();
  const phaseLabels = new Map<string, string>();
  for (const phase of plan.phases ?? []) {
    if (isText(phase.label)) phaseLabels.set(phase.id, phase.label);
    for (const step of phase.steps ?? []) planned.set(step.id, step.params ?? {});
  }
  return steps.map((step, index) => ({
    order: index + 1,
    description: `${step.action} @ ${phaseLabels.get(step.phaseId) ?? step.phaseId}`,
    actionType: step.action,
    actionParams: structuredClone(planned.get(step.stepId) ?? {}),
  }));
}
