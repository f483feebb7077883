// Candidates from the organisation model: every process worth automating, at least three to
// walk when the model has that many, and a trivial starter over the most mentioned system.

import { contentHash } from "../orgModel/contentHash";
import type { Confidence, Evidence, OrgModelState, OrgProcess } from "../orgModel/orgModelTypes";
import { tierRank } from "../orgModel/sourceTiers";
import { normaliseSystemName } from "../synthesis/names";
import type { RandomText } from "../../worldModel/worldState";
import { surfaceForSystem, surfacesForProcess, systemEntities } from "./candidateSurfaces";
import { evidenceStepRatio, goalTextForProcess, rationaleForProcess } from "./candidateTexts";
import type { GeneratedCandidates, MissionCandidate, ProcessWithoutCandidate } from "./candidateTypes";

export const AUTOMATABILITY_THRESHOLD = 0.45;
export const MIN_CANDIDATES = 3;
export const MAX_EVIDENCE = 6;
const SAMPLE_EVIDENCE = 2;

export type CandidateModel = Pick<OrgModelState, "entities" | "processes" | "documents" | "orgVersion">;

/** What a fresh candidate takes from outside: the time and the random tail of its id. */
export interface CandidateMint {
  now: number;
  random: RandomText;
}

export const candidateId = (mint: CandidateMint) => `cand_${mint.now}_${mint.random(7)}`;

/** The content hash of the evidence texts ("{document id}:{quote}"), in any order. */
export const evidenceHashOf = (evidence: readonly Evidence[]) =>
  contentHash(evidence.map((item) => `${item.documentId}:${item.quote}`));

const CONFIDENCE_WEIGHT: Record<Confidence, number> = { high: 1, medium: 0.7, low: 0.4 };
/** Confidence weight × automatability: the order candidates are offered in within a tier. */
export const weightOf = (candidate: Pick<MissionCandidate, "confidence" | "automatability">) =>
  (CONFIDENCE_WEIGHT[candidate.confidence] ?? 0.4) * candidate.automatability;

const percent = (ratio: number) => Math.round(ratio * 100);

export function candidateFromProcess(
  process: OrgProcess,
  model: CandidateModel,
  corpusHash: string,
  mint: CandidateMint,
  note?: string,
): MissionCandidate {
  const surfaces = surfacesForProcess(process, model.entities);
  const evidence = process.evidence.slice(0, MAX_EVIDENCE).map((item) => ({ ...item }));
  const candidate: MissionCandidate = {
    id: candidateId(mint),
    title: process.name,
    goalText: goalTextForProcess(process, surfaces),
    rationale: rationaleForProcess(process, model.documents),
    sourceProcessId: process.id,
    evidence,
    surfaces,
    readiness: "needs_binding",
    confidence: process.confidence,
    automatability: process.automatability,
    sourcing: process.sourcing,
    evidenceStepRatio: evidenceStepRatio(process),
    createdAt: mint.now,
    generatedFrom: { corpusHash, orgVersion: model.orgVersion, evidenceHash: evidenceHashOf(evidence) },
    version: 1,
  };
  if (process.cadence !== undefined) candidate.suggestedCadence = process.cadence;
  if (note !== undefined) candidate.note = note;
  return candidate;
}

/** The starter over the best-sourced, most mentioned system; none without a system entity. */
export function sampleCandidate(
  model: CandidateModel,
  corpusHash: string,
  mint: CandidateMint,
): MissionCandidate | null {
  const systems = systemEntities(model.entities).sort(
    (a, b) => tierRank(a.sourcing) - tierRank(b.sourcing) || b.mentions - a.mentions,
  );
  const system = systems[0];
  if (!system) return null;
  const key = normaliseSystemName(system.name).replace(/ /g, "_") || "system";
  const name = system.name;
  const storageKey = `${key}_snapshot`;
  const mentions = system.mentions;
  const evidence = system.evidence.slice(0, SAMPLE_EVIDENCE).map((item) => ({ ...item }));
  return {
    id: candidateId(mint),
    title: `Sample: capture the current state of ${name}`,
    goalText:
      `Focus the tracked ${name} window, wait one second for it to settle, then capture the full visible page ` +
      `text into storage key "${storageKey}" and save it as an artifact named "${storageKey}".`,
    rationale:
      `A deliberately trivial starter: "${name}" is the system your documents mention most (${mentions} ` +
      `mention${mentions === 1 ? "" : "s"}). Walking it once proves the whole loop — bind, walk, test, schedule — in minutes.`,
    evidence,
    surfaces: [surfaceForSystem(name, system)],
    readiness: "needs_binding",
    confidence: system.confidence,
    automatability: 0.9,
    sourcing: system.sourcing,
    evidenceStepRatio: 1,
    createdAt: mint.now,
    generatedFrom: { corpusHash, orgVersion: model.orgVersion, evidenceHash: evidenceHashOf(evidence) },
    version: 1,
    sample: true,
  };
}

function belowThresholdNote(process: OrgProcess): string {
  const reason = process.automatabilityReason.trim().replace(/\.$/, "") || "weak signals";
  return (
    `Below the automatability threshold (${percent(process.automatability)}%): ${reason}. ` +
    "Included so you have something to walk."
  );
}

export function generateCandidates(
  model: CandidateModel,
  corpusHash: string,
  mint: CandidateMint,
): GeneratedCandidates {
  const chosen = new Map<string, MissionCandidate>();
  for (const process of model.processes)
    if (process.automatability >= AUTOMATABILITY_THRESHOLD && process.steps.length >= 1)
      chosen.set(process.id, candidateFromProcess(process, model, corpusHash, mint));
  const remaining = model.processes
    .filter((process) => !chosen.has(process.id) && process.steps.length >= 2)
    .sort((a, b) => tierRank(a.sourcing) - tierRank(b.sourcing) || b.automatability - a.automatability);
  for (const process of remaining) {
    if (chosen.size >= MIN_CANDIDATES) break;
    chosen.set(process.id, candidateFromProcess(process, model, corpusHash, mint, belowThresholdNote(process)));
  }
  const candidates = [...chosen.values()].sort(
    (a, b) => tierRank(a.sourcing) - tierRank(b.sourcing) || weightOf(b) - weightOf(a),
  );
  const sample = sampleCandidate(model, corpusHash, mint);
  if (sample) candidates.push(sample);
  const withoutCandidate: ProcessWithoutCandidate[] = model.processes
    .filter((process) => !chosen.has(process.id))
    .map((process) => ({
      processId: process.id,
      name: process.name,
      score: process.automatability,
      reason: process.automatabilityReason.trim() || "no automatable steps",
    }));
  return { candidates, withoutCandidate };
}
