// Whether a candidate rests only on local-only documents, whose quoted steps must not reach a
// cloud model unasked.

import type { MissionCandidate } from "../candidates/candidateTypes";
import type { OrgModelState } from "../orgModel/orgModelTypes";

export function evidenceIsLocalOnly(
  candidate: MissionCandidate,
  state: Pick<OrgModelState, "collections" | "documents">,
): boolean {
  if (candidate.evidence.length === 0) return false;
  const localCollections = new Set(state.collections.filter((c) => c.localOnly === true).map((c) => c.id));
  const collectionOf = new Map(state.documents.map((d) => [d.id, d.collectionId]));
  return candidate.evidence.every((e) => localCollections.has(collectionOf.get(e.documentId) ?? ""));
}
