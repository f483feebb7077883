// Small organisation models for candidate and analysis tests: processes, systems and documents
// with only the fields a case needs, and a mint whose ids count up.

import { slugId } from "../orgModel/contentHash";
import type {
  Evidence,
  OrgEntity,
  OrgModelState,
  OrgProcess,
  ProcessStep,
  TailorDocument,
} from "../orgModel/orgModelTypes";
import { createDefaultOrgState } from "../orgModel/orgState";
import type { CandidateMint } from "./generateCandidates";

export const quote = (documentId: string, text = "quoted"): Evidence => ({ documentId, quote: text });

export function steps(descriptions: readonly string[], patch: Partial<ProcessStep> = {}): ProcessStep[] {
  return descriptions.map((description, i) => ({
    order: i + 1,
    description,
    evidence: [quote("d1", description)],
    inferred: false,
    ...patch,
  }));
}

export function orgProcess(name: string, patch: Partial<OrgProcess> = {}): OrgProcess {
  return {
    id: slugId("proc", name),
    name,
    aliases: [],
    purpose: "",
    trigger: "manual",
    steps: steps(["Open the report", "Export it"]),
    inputs: [],
    outputs: [],
    systems: [],
    owners: [],
    successCriteria: [],
    risks: [],
    automatability: 0.7,
    automatabilityReason: "",
    confidence: "medium",
    evidence: [quote("d1", `${name} is done by hand`)],
    documentIds: ["d1"],
    sourcing: "primary",
    updatedAt: 0,
    ...patch,
  };
}

export function systemEntity(name: string, patch: Partial<OrgEntity> = {}): OrgEntity {
  return {
    id: slugId("ent_system", name),
    kind: "system",
    name,
    aliases: [],
    summary: "",
    confidence: "medium",
    evidence: [quote("d1", `${name} one`), quote("d1", `${name} two`), quote("d1", `${name} three`)],
    mentions: 4,
    firstSeenAt: 0,
    lastSeenAt: 0,
    sourcing: "primary",
    ...patch,
  };
}

export function tailorDocument(id: string, patch: Partial<TailorDocument> = {}): TailorDocument {
  return {
    id,
    collectionId: "col_a",
    name: `${id}.md`,
    origin: `/docs/${id}.md`,
    sourceKind: "file",
    ext: "md",
    sizeBytes: 10,
    hash: `hash_${id}`,
    importedAt: 0,
    modifiedAt: 0,
    extraction: { method: "native_text", chars: 10, truncated: false },
    status: "extracted",
    ...patch,
  };
}

export function orgState(patch: Partial<OrgModelState> = {}): OrgModelState {
  return { ...createDefaultOrgState(1000, (n) => "o".repeat(n)), orgVersion: 1, corpusHash: "corpus1", ...patch };
}

/** A mint at a fixed time whose random tails count up, so every id differs. */
export function countingMint(now = 5000): CandidateMint {
  let n = 0;
  return { now, random: (length) => String(++n).padStart(length, "0") };
}
