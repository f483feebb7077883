// Candidates read from storage, the store file or an imported export: anything may be there, so
// a candidate is kept only when its readers can walk it, and an unknown state reads as unbound.

import { oneOf } from "../../common/readByType";
import { type UnreadEntry, readRecords, splitStoredList } from "../../common/unreadEntries";
import type { Cadence, Confidence } from "../orgModel/orgModelTypes";
import type { Sourcing } from "../orgModel/sourceTiers";
import {
  CANDIDATE_READINESS,
  type CandidateStore,
  type CandidateSurface,
  type MissionCandidate,
  type PromotionKind,
  type SurfaceKind,
} from "./candidateTypes";

export const CANDIDATES_KEY = "corvanthe_halyx_mission_candidates_v1";
export const CANDIDATES_EXPORT_SCHEMA = "corvanthe-halyx-tailor-candidates-v1";

type Loose = Record<string, unknown>;
const isObject = (value: unknown): value is Loose =>
  value !== null && typeof value === "object" && !Array.isArray(value);
const isText = (value: unknown): value is string => typeof value === "string" && value !== "";
const isNumber = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

/** The candidate, made safe to read; null when it lacks a text id, title or goal text or its lists. */
export function acceptCandidate(value: unknown): MissionCandidate | null {
  if (!isObject(value)) return null;
  if (!isText(value.id) || typeof value.title !== "string" || typeof value.goalText !== "string") return null;
  if (!Array.isArray(value.surfaces) || !Array.isArray(value.evidence)) return null;
  // Only the members a candidate has are kept, each checked below; the lists are built anew.
  const candidate: Loose = Object.fromEntries(
    CANDIDATE_MEMBERS.filter((key) => key in value).map((key) => [key, value[key]]),
  );
  candidate.surfaces = value.surfaces.filter((surface): surface is Loose => isObject(surface) && isText(surface.id));
  candidate.evidence = value.evidence.filter(isObject).flatMap((item) =>
    typeof item.documentId === "string" && typeof item.quote === "string"
      ? [
          {
            documentId: item.documentId,
            quote: item.quote,
            ...(isNumber(item.charOffset) ? { charOffset: item.charOffset } : {}),
          },
        ]
      : [],
  );
  if (!(CANDIDATE_READINESS as readonly unknown[]).includes(value.readiness)) candidate.readiness = "needs_binding";
  if (typeof candidate.rationale !== "string") candidate.rationale = "";
  if (!isNumber(candidate.version)) candidate.version = 1;
  if (!isNumber(candidate.createdAt)) candidate.createdAt = 0;
  if (!isNumber(candidate.automatability)) candidate.automatability = 0;
  if (!isNumber(candidate.evidenceStepRatio)) candidate.evidenceStepRatio = 0;
  if (!isObject(candidate.generatedFrom)) candidate.generatedFrom = { corpusHash: "", orgVersion: 0 };
  if (candidate.walkEdits !== undefined)
    candidate.walkEdits = Array.isArray(candidate.walkEdits) ? candidate.walkEdits.filter(isNumber) : [];
  candidate.surfaces = (candidate.surfaces as Loose[]).map(readSurface);
  const from = candidate.generatedFrom as Loose;
  candidate.generatedFrom = {
    corpusHash: typeof from.corpusHash === "string" ? from.corpusHash : "",
    orgVersion: isNumber(from.orgVersion) ? from.orgVersion : 0,
    ...(typeof from.evidenceHash === "string" ? { evidenceHash: from.evidenceHash } : {}),
  };
  candidate.confidence = oneOf(CONFIDENCES, value.confidence) ?? "low";
  candidate.sourcing = oneOf(SOURCINGS, value.sourcing) ?? "primary";
  for (const key of OPTIONAL_TEXTS) if (key in candidate && typeof candidate[key] !== "string") delete candidate[key];
  for (const key of OPTIONAL_NUMBERS) if (key in candidate && !isNumber(candidate[key])) delete candidate[key];
  for (const key of OPTIONAL_FLAGS) if (key in candidate && typeof candidate[key] !== "boolean") delete candidate[key];
  if ("suggestedCadence" in candidate && !oneOf(CADENCES, candidate.suggestedCadence))
    delete candidate.suggestedCadence;
  if ("promotedAs" in candidate && !oneOf(PROMOTIONS, candidate.promotedAs)) delete candidate.promotedAs;
  return candidate as unknown as MissionCandidate;
}

const CANDIDATE_MEMBERS = [
  "id",
  "title",
  "goalText",
  "rationale",
  "sourceProcessId",
  "evidence",
  "surfaces",
  "suggestedCadence",
  "readiness",
  "confidence",
  "automatability",
  "sourcing",
  "evidenceStepRatio",
  "createdAt",
  "generatedFrom",
  "version",
  "note",
  "diffNote",
  "supersedesId",
  "sample",
  "userEdited",
  "recordingId",
  "planId",
  "historyEntryId",
  "walkedAt",
  "walkEdits",
  "dryRunPassedAt",
  "promotedAs",
  "promotedAt",
  "skillId",
  "scheduledJobId",
] as const satisfies readonly (keyof MissionCandidate)[];
const CONFIDENCES: readonly Confidence[] = ["high", "medium", "low"];
const SOURCINGS: readonly Sourcing[] = ["primary", "conversation", "supporting", "mixed"];
const CADENCES: readonly Cadence[] = ["daily", "weekly", "monthly", "quarterly", "ad_hoc", "event"];
const PROMOTIONS: readonly PromotionKind[] = ["skill", "schedule", "queue"];
const SURFACE_KINDS: readonly SurfaceKind[] = ["url", "app", "window"];
const OPTIONAL_TEXTS = [
  "sourceProcessId",
  "note",
  "diffNote",
  "supersedesId",
  "recordingId",
  "planId",
  "historyEntryId",
  "skillId",
  "scheduledJobId",
] as const;
const OPTIONAL_NUMBERS = ["walkedAt", "dryRunPassedAt", "promotedAt"] as const;
const OPTIONAL_FLAGS = ["sample", "userEdited"] as const;
const SURFACE_TEXTS = ["hint", "systemEntityId", "boundWindowId", "boundLocationId"] as const;

/** A surface (already known to carry a text id) with its members by type. */
function readSurface(surface: Loose): CandidateSurface {
  const read: Loose = {
    id: surface.id,
    label: typeof surface.label === "string" ? surface.label : surface.id,
    kind: oneOf(SURFACE_KINDS, surface.kind) ?? "window",
  };
  for (const key of SURFACE_TEXTS) if (typeof surface[key] === "string") read[key] = surface[key];
  if (isNumber(surface.boundAt)) read.boundAt = surface.boundAt;
  return read as unknown as CandidateSurface;
}

export const acceptCandidates = (values: readonly unknown[]): MissionCandidate[] =>
  values.map(acceptCandidate).filter((candidate): candidate is MissionCandidate => candidate !== null);

/** A stored record (schema version 1 and a candidates list) with the entries that are no candidate; null otherwise. */
export function acceptStore(value: unknown): { record: CandidateStore; unread: UnreadEntry[] } | null {
  if (!isObject(value) || value.schemaVersion !== 1 || !Array.isArray(value.candidates)) return null;
  const split = splitStoredList(value.candidates, acceptCandidate);
  const updatedAt = isNumber(value.updatedAt) ? value.updatedAt : 0;
  return { record: { schemaVersion: 1, updatedAt, candidates: readRecords(split) }, unread: split.unread };
}

export const emptyStore = (now: number): CandidateStore => ({ schemaVersion: 1, updatedAt: now, candidates: [] });
