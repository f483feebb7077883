// A mission candidate: Tailor's proposal to automate one process of the organisation model, with
// the evidence behind it, the windows it needs, and where the user has taken it since.

import type { Cadence, Confidence, Evidence } from "../orgModel/orgModelTypes";
import type { Sourcing } from "../orgModel/sourceTiers";

export const CANDIDATE_READINESS = [
  "needs_binding",
  "ready_to_walk",
  "walked",
  "promoted",
  "dismissed",
  "superseded",
] as const;
export type CandidateReadiness = (typeof CANDIDATE_READINESS)[number];

export type SurfaceKind = "url" | "app" | "window";
export type PromotionKind = "skill" | "schedule" | "queue";

export interface CandidateSurface {
  id: string;
  label: string;
  kind: SurfaceKind;
  hint?: string;
  systemEntityId?: string;
  boundWindowId?: string;
  boundLocationId?: string;
  boundAt?: number;
}

export interface GeneratedFrom {
  corpusHash: string;
  orgVersion: number;
  evidenceHash?: string;
}

export interface MissionCandidate {
  id: string;
  title: string;
  goalText: string;
  rationale: string;
  sourceProcessId?: string;
  evidence: Evidence[];
  surfaces: CandidateSurface[];
  suggestedCadence?: Cadence;
  readiness: CandidateReadiness;
  confidence: Confidence;
  automatability: number;
  sourcing: Sourcing;
  evidenceStepRatio: number;
  createdAt: number;
  generatedFrom: GeneratedFrom;
  version: number;
  note?: string;
  diffNote?: string;
  supersedesId?: string;
  sample?: boolean;
  userEdited?: boolean;
  recordingId?: string;
  planId?: string;
  historyEntryId?: string;
  walkedAt?: number;
  walkEdits?: number[];
  dryRunPassedAt?: number;
  promotedAs?: PromotionKind;
  promotedAt?: number;
  skillId?: string;
  scheduledJobId?: string;
}

export interface CandidateStore {
  schemaVersion: 1;
  updatedAt: number;
  candidates: MissionCandidate[];
}

/** A process that did not become a candidate, and why. */
export interface ProcessWithoutCandidate {
  processId: string;
  name: string;
  score: number;
  reason: string;
}

export interface GeneratedCandidates {
  candidates: MissionCandidate[];
  withoutCandidate: ProcessWithoutCandidate[];
}

export interface SupersededPromotion {
  candidateId: string;
  title: string;
  diffNote: string;
}

export interface ReconcileResult {
  candidates: MissionCandidate[];
  added: number;
  updated: number;
  unchanged: number;
  supersededPromotions: SupersededPromotion[];
}

export interface PromotionGate {
  ok: boolean;
  reasons: string[];
}

export interface ImportCandidatesResult {
  ok: boolean;
  count: number;
  error?: string;
}

/** One open window offered for binding a surface, best first. */
export interface BindingCandidate {
  windowId: string;
  title: string;
  process: string;
  locationId?: string;
  via: string;
  score: number;
}

/** Whether a candidate still waits for its windows or its walk-through. */
export const isOpenReadiness = (readiness: CandidateReadiness) =>
  readiness === "needs_binding" || readiness === "ready_to_walk";
