// Mission candidates as the app shows them outside the Tailor panel: the header's badge, the
// palette's entries and the Define view's banner count the ones still open.

export interface TailorCandidateSource {
  list(): readonly { id: string; title: string; readiness: string }[];
  subscribe(listener: () => void): () => void;
}

/** Candidates still open: waiting for a binding or ready to walk. */
export const openCandidateCount = (candidates: readonly { readiness: string }[]) =>
  candidates.filter((c) => c.readiness === "needs_binding" || c.readiness === "ready_to_walk").length;
