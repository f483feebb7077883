// Candidates read from storage, the store file or an imported export: anything may be there, so
// a candidate is kept only when its readers can walk it, and an unknown state reads as unbound.

import { CANDIDATE_READINESS, type CandidateStore, type MissionCandidate } from "./candidateTypes";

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
  const candidate = structuredClone(value) as Loose;
  candidate.surfaces = value.surfaces.filter((surface) => isObject(surface) && isText(surface.id));
  candidate.evidence = value.evidence.filter(
    (item) => isObject(item) && typeof item.documentId === "string" && typeof item.quote === "string",
  );
  if (!(CANDIDATE_READINESS as readonly unknown[]).includes(value.readiness)) candidate.readiness = "needs_binding";
  if (typeof candidate.rationale !== "string") candidate.rationale = "";
  if (!isNumber(candidate.version)) candidate.version = 1;
  if (!isNumber(candidate.createdAt)) candidate.createdAt = 0;
  if (!isNumber(candidate.automatability)) candidate.automatability = 0;
  if (!isNumber(candidate.evidenceStepRatio)) candidate.evidenceStepRatio = 0;
  if (!isObject(candidate.generatedFrom)) candidate.generatedFrom = { corpusHash: "", orgVersion: 0 };
  if (candidate.walkEdits !== undefined && !Array.isArray(candidate.walkEdits)) delete candidate.walkEdits;
  return candidate as unknown as MissionCandidate;
}

export const acceptCandidates = (values: readonly unknown[]): MissionCandidate[] =>
  values.map(acceptCandidate).filter((candidate): candidate is MissionCandidate => candidate !== null);

/** A stored record: schema version 1 and a candidates list; null otherwise. */
export function acceptStore(value: unknown): CandidateStore | null {
  if (!isObject(value) || value.schemaVersion !== 1 || !Array.isArray(value.candidates)) return null;
  return {
    schemaVersion: 1,
    updatedAt: isNumber(value.updatedAt) ? value.updatedAt : 0,
    candidates: acceptCandidates(value.candidates),
  };
}

export const emptyStore = (now: number): CandidateStore => ({ schemaVersion: 1, updatedAt: now, candidates: [] });
