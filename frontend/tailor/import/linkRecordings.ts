// Candidates whose evidence is a recorded macro are already demonstrated: the recording becomes
// their plan, and they count as walked. Each link stores a plan and changes the candidates and the
// model, so the page has its turn after each one (a synthesis can bring dozens at once); a
// candidate is read again before it is linked, as it is after that turn.

import { macroRecordingToMissionPlan } from "../../macros/macroPlan";
import { validatePlanParams } from "../../plan/paramValidation";
import type { ImportServiceDeps, LinkableCandidate } from "./importTypes";

const linkable = (candidate: LinkableCandidate | undefined): candidate is LinkableCandidate =>
  candidate !== undefined &&
  !candidate.recordingId &&
  !candidate.sample &&
  candidate.readiness !== "superseded" &&
  candidate.readiness !== "dismissed";

export async function linkRecordingCandidates(deps: ImportServiceDeps): Promise<number> {
  const state = deps.orgModel.getState();
  const recordings = new Map(deps.macros.loadAll().map((r) => [r.recordingId, r]));
  const documents = new Map(state.documents.map((d) => [d.id, d]));
  let linked = 0;
  let yielded = false;
  for (const listed of deps.candidates.list()) {
    const candidate = yielded ? deps.candidates.list().find((c) => c.id === listed.id) : listed;
    if (!linkable(candidate)) continue;
    const recording = candidate.evidence
      .map((evidence) => documents.get(evidence.documentId)?.recordingId)
      .map((id) => (id ? recordings.get(id) : undefined))
      .find((found) => found !== undefined);
    if (!recording) continue;
    try {
      const plan = macroRecordingToMissionPlan(recording, candidate.goalText, {
        credentialTakeover: true,
        failurePolicy: "ask_user",
      });
      plan.metadata = {
        ...plan.metadata,
        tailorCandidateId: candidate.id,
        ...(candidate.suggestedCadence ? { suggestedCadence: candidate.suggestedCadence } : {}),
        source: "tailor",
      };
      const stored =
        validatePlanParams(plan).length === 0 && plan.phases.some((phase) => phase.steps.length > 0)
          ? deps.history.upsertMacroPlan(plan)
          : null;
      deps.candidates.markWalked(candidate.id, recording.recordingId, stored ? plan.id : undefined, stored?.id);
      deps.orgModel.appendTimeline({
        type: "walk",
        subjectId: candidate.id,
        outcome: "success",
        note: `${candidate.title}: linked to the recorded macro "${recording.displayName}" — already demonstrated`,
      });
      linked += 1;
    } catch {
      // a recording that does not convert leaves the candidate to be walked by hand
      continue;
    }
    await deps.yieldToPage();
    yielded = true;
  }
  return linked;
}
