// Whether a candidate rests only on local-only documents, whose quoted steps must not reach a
// cloud model unasked.

import type { MissionCandidate } from "../candidates/candidateTypes";
import type { OrgModelState } from "../orgModel/orgModelTypes";
import type { WalkPrivacy } from "./walkthroughPorts";
import { WALK_TEXT } from "./walkthroughTypes";

export function evidenceIsLocalOnly(
  candidate: MissionCandidate,
  state: Pick<OrgModelState, "collections" | "documents">,
): boolean {
  if (candidate.evidence.length === 0) return false;
  const localCollections = new Set(state.collections.filter((c) => c.localOnly === true).map((c) => c.id));
  const collectionOf = new Map(state.documents.map((d) => [d.id, d.collectionId]));
  return candidate.evidence.every((e) => localCollections.has(collectionOf.get(e.documentId) ?? ""));
}

/**
 * Whether a candidate's text may go to the planning model: always for shared evidence or a local
 * model; never for local-only evidence while cloud models are off for Tailor (that refusal is
 * thrown with its text); otherwise only when the user agrees to the question about that model.
 */
export async function mayUseModelFor(
  candidate: MissionCandidate,
  privacy: WalkPrivacy,
  question: (modelLabel: string) => string,
): Promise<boolean> {
  if (!privacy.isLocalOnly(candidate)) return true;
  const model = privacy.planningModel();
  if (model.isLocal) return true;
  if (!privacy.cloudAllowed()) throw new Error(WALK_TEXT.cloudOff);
  return privacy.confirm(question(model.label));
}
