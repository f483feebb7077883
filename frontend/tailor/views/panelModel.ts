// What the Tailor panel shows, computed from the organisation model and the candidates: the
// header's counts, whether the start view opens, and the candidates tab's filters and order.

import { type MissionCandidate, type CandidateReadiness } from "../candidates/candidateTypes";
import { weightOf } from "../candidates/generateCandidates";
import { type OrgModelState, type OrgProcess, type TailorDocument, isActiveDocument } from "../orgModel/orgModelTypes";
import { tierRank } from "../orgModel/sourceTiers";

export const QUICKSTART_DISMISSED_KEY = "corvanthe_halyx_tailor_quickstart_dismissed_v1";
export const PASTE_MIN_CHARS = 20;
export const TIMELINE_SHOWN = 10;

const plural = (count: number, one: string, many = `${one}s`) => `${count} ${count === 1 ? one : many}`;

const isLive = (candidate: Pick<MissionCandidate, "readiness">) =>
  candidate.readiness !== "superseded" && candidate.readiness !== "dismissed";

const hasCurrentExtract = (document: TailorDocument) =>
  document.mappedAt !== undefined && document.mappedHash === document.hash;

/** Documents from artifacts, macros and runs are Tailor's own reading, not the user's material. */
const isUsersOwn = (document: TailorDocument) =>
  document.sourceKind !== "artifact" && document.sourceKind !== "macro" && document.sourceKind !== "run";

export interface HeaderFacts {
  activeDocuments: number;
  countsLine: string;
  deterministicBadge: string | null;
}

export function headerFacts(state: OrgModelState, candidates: readonly MissionCandidate[]): HeaderFacts {
  const active = state.documents.filter(isActiveDocument);
  const parts = [
    plural(active.length, "document"),
    plural(state.processes.length, "process", "processes"),
    plural(state.entities.length, "entity", "entities"),
    plural(candidates.filter(isLive).length, "candidate"),
  ];
  const spent = state.stats.synthesisTokens;
  if (spent > 0) parts.push(`~${spent.toLocaleString("en-US")} tokens spent`);
  const shallow = active.filter((document) => !hasCurrentExtract(document)).length;
  return {
    activeDocuments: active.length,
    countsLine: parts.join(" · "),
    deterministicBadge:
      shallow > 0
        ? `${shallow} ${shallow === 1 ? "doc" : "docs"} read deterministically — a model pass would go deeper`
        : null,
  };
}

/** The start view: asked for, or while none of the user's own material is in and it was not dismissed. */
export function showsQuickstart(state: OrgModelState, intent: string | undefined, dismissed: boolean): boolean {
  if (intent === "import") return true;
  if (dismissed) return false;
  return !state.documents.some((document) => isActiveDocument(document) && isUsersOwn(document));
}

export type CandidateFilter = "active" | "walked" | "promoted" | "closed" | "all";

export const CANDIDATE_FILTERS: Record<CandidateFilter, { label: string; keeps: readonly CandidateReadiness[] }> = {
  active: { label: "Active", keeps: ["needs_binding", "ready_to_walk", "walked"] },
  walked: { label: "Walked", keeps: ["walked"] },
  promoted: { label: "Promoted", keeps: ["promoted"] },
  closed: { label: "Dismissed / superseded", keeps: ["dismissed", "superseded"] },
  all: {
    label: "All",
    keeps: ["needs_binding", "ready_to_walk", "walked", "promoted", "dismissed", "superseded"],
  },
};

export const READINESS_BADGES: Record<CandidateReadiness, string> = {
  needs_binding: "Needs a window",
  ready_to_walk: "Ready to walk",
  walked: "Walked",
  promoted: "Promoted",
  dismissed: "Dismissed",
  superseded: "Superseded",
};

/** Source tier first, then confidence weight × automatability, then newest; the sample last. */
export function candidatesInView(candidates: readonly MissionCandidate[], filter: CandidateFilter): MissionCandidate[] {
  const keeps = new Set(CANDIDATE_FILTERS[filter].keeps);
  return candidates
    .filter((candidate) => keeps.has(candidate.readiness))
    .sort(
      (a, b) =>
        Number(!!a.sample) - Number(!!b.sample) ||
        tierRank(a.sourcing) - tierRank(b.sourcing) ||
        weightOf(b) - weightOf(a) ||
        b.createdAt - a.createdAt,
    );
}

export const liveCandidateCount = (candidates: readonly MissionCandidate[]) => candidates.filter(isLive).length;

export const deleteCollectionQuestion = (label: string, documents: number) =>
  `Delete collection "${label}" and its ${documents} document(s)? Source files are never touched.`;

/** Processes Tailor documented but proposes nothing for, most automatable first. */
export function processesWithoutCandidate(
  processes: readonly OrgProcess[],
  candidates: readonly MissionCandidate[],
): OrgProcess[] {
  const proposed = new Set(candidates.map((candidate) => candidate.sourceProcessId));
  return processes.filter((process) => !proposed.has(process.id)).sort((a, b) => b.automatability - a.automatability);
}
