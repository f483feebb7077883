// Verification and repair: step verdicts, the checks of a postcondition and the verdict log's
// entries, and what a repair handler is asked and answers. Types only.

import type {
  JsonObject,
  MissionPhase,
  MissionStep,
  MultiWindowMissionPlan,
  PlanElementDescriptor,
  Postcondition,
} from "./planTypes";
import type { StepFailureReason, TraceStep } from "./run";

export interface StepVerdict {
  verdict: "verified" | "failed" | "unverifiable";
  method: "element_state" | "vision" | "none";
  confidence?: number;
}

export type EvaluationOutcome = "pass" | "fail" | "inconclusive" | "skipped";

export interface EvaluationCheck {
  postcondition: Postcondition;
  observed: string;
  pass: boolean;
}

export interface EvaluationResult {
  checks: EvaluationCheck[];
  outcome: EvaluationOutcome;
}

export interface VerdictLogEntry {
  runId: string;
  planOrSkillId: string;
  stepId: string;
  tierUsed: string;
  checks: EvaluationCheck[];
  outcome: EvaluationOutcome;
  polledMs: number;
  latencyMs: number;
  escalatedToVision: boolean;
  ts: number;
  reason?: string;
  scope?: "environment";
  environmentId?: string;
  driverId?: string;
  surfaceId?: string;
}

export interface VerificationDelta {
  expectAnchor?: PlanElementDescriptor;
  appearedAfter?: PlanElementDescriptor;
  expect?: string;
  verdict: StepVerdict["verdict"];
  confidence?: number;
}

export interface RepairRequest {
  plan: MultiWindowMissionPlan;
  phase: MissionPhase;
  step: MissionStep;
  failureReason: StepFailureReason;
  locationId?: string;
  lastMessage?: string;
  recentTrace: TraceStep[];
  verificationDelta?: VerificationDelta;
}

export interface RepairAnswer {
  repairedAction?: string;
  repairedParams?: JsonObject;
  insertWaitMsBefore?: number;
  note: string;
}

export type RepairHandler = (request: RepairRequest) => Promise<RepairAnswer | null>;
