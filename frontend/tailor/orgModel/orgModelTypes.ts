// The organisation model's record: collections and documents imported, and the findings of
// synthesis (entities, processes, contradictions), each cited with verbatim quotes.

import type { Sourcing } from "./sourceTiers";

export type CollectionKind = "folder" | "zip" | "drop" | "paste" | "notes" | "tours" | "usage" | "artifacts";

export interface TailorCollection {
  id: string;
  label: string;
  kind: CollectionKind;
  rootPath?: string;
  watch?: boolean;
  /** Never sent to a cloud model. */
  localOnly?: boolean;
  ignore: string[];
  docCount: number;
  createdAt: number;
  paused?: boolean;
  lastSyncedAt?: number;
}

export type DocumentSourceKind =
  | "file"
  | "folder"
  | "watched_folder"
  | "zip"
  | "paste"
  | "note"
  | "tour"
  | "macro"
  | "run"
  | "artifact"
  | "conversation";

export type DocumentStatus = "pending" | "extracted" | "analyzed" | "skipped" | "failed" | "stale";

export interface DocumentExtraction {
  method: string;
  chars: number;
  truncated: boolean;
  textPath?: string;
  maskedSecrets?: number;
  error?: string;
  detail?: string;
}

export interface TailorDocument {
  id: string;
  collectionId: string;
  name: string;
  origin: string;
  sourceKind: DocumentSourceKind;
  ext: string;
  sizeBytes: number;
  hash: string;
  importedAt: number;
  modifiedAt: number;
  extraction: DocumentExtraction;
  status: DocumentStatus;
  recordingId?: string;
  prepassAt?: number;
  mappedAt?: number;
  mappedHash?: string;
}

export interface Evidence {
  documentId: string;
  quote: string;
  charOffset?: number;
}

export const ENTITY_KINDS = [
  "process",
  "system",
  "role",
  "team",
  "deliverable",
  "metric",
  "goal",
  "policy",
  "term",
  "customer_type",
] as const;
export type EntityKind = (typeof ENTITY_KINDS)[number];
export type Confidence = "high" | "medium" | "low";
export type Cadence = "daily" | "weekly" | "monthly" | "quarterly" | "ad_hoc" | "event";

export interface DwmLinks {
  programIds: string[];
  siteOrigins: string[];
  locationIds: string[];
}

export interface OrgEntity {
  id: string;
  kind: EntityKind;
  name: string;
  aliases: string[];
  summary: string;
  confidence: Confidence;
  evidence: Evidence[];
  mentions: number;
  firstSeenAt: number;
  lastSeenAt: number;
  dwmLinks?: DwmLinks;
  sourcing: Sourcing;
}

export interface ProcessStep {
  order: number;
  description: string;
  systemName?: string;
  systemEntityId?: string;
  expectedOutcome?: string;
  evidence: Evidence[];
  inferred: boolean;
}

export interface OrgProcess {
  id: string;
  name: string;
  aliases: string[];
  purpose: string;
  trigger: string;
  cadence?: Cadence;
  steps: ProcessStep[];
  inputs: string[];
  outputs: string[];
  systems: string[];
  owners: string[];
  successCriteria: string[];
  risks: string[];
  automatability: number;
  automatabilityReason: string;
  confidence: Confidence;
  evidence: Evidence[];
  documentIds: string[];
  sourcing: Sourcing;
  updatedAt: number;
}

export type TimelineType = "import" | "synthesize" | "recalibrate" | "walk" | "generate" | "promote";

export interface OrgTimelineEvent {
  ts: number;
  type: TimelineType;
  subjectId: string;
  outcome: string;
  note: string;
}

export interface ProcessLearning {
  processId: string;
  generated: number;
  accepted: number;
  dismissed: number;
  editedStepCounts: Record<string, number>;
  updatedAt: number;
}

export interface ContradictionSide {
  documentId: string;
  value: string;
  evidence: Evidence[];
}

export interface OrgContradiction {
  id: string;
  processId: string;
  field: "cadence" | "steps" | "trigger";
  a: ContradictionSide;
  b: ContradictionSide;
  resolvedWith?: "a" | "b";
  resolvedAt?: number;
}

export interface OrgStats {
  synthesisTokens: number;
  mapCalls: number;
  generationCalls: number;
  lastAnalyzedAt?: number;
}

export interface OrgModelState {
  schemaVersion: 1;
  orgId: string;
  updatedAt: number;
  collections: TailorCollection[];
  documents: TailorDocument[];
  entities: OrgEntity[];
  processes: OrgProcess[];
  timeline: OrgTimelineEvent[];
  learning: { processes: ProcessLearning[] };
  contradictions: OrgContradiction[];
  stats: OrgStats;
  orgVersion: number;
  corpusHash?: string;
}

/** A document counts for synthesis unless it is stale, failed or skipped. */
export const isActiveDocument = (document: Pick<TailorDocument, "status">) =>
  document.status !== "stale" && document.status !== "failed" && document.status !== "skipped";
