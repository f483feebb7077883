// Candidates whose evidence is a recorded macro are already demonstrated: the recording becomes
// their plan, and they count as walked.

import { macroRecordingToMissionPlan } from "../../macros/macroPlan";
import { validatePlanParams } from "../../plan/paramValidation";
import type { ImportServiceDeps } from "./importTypes";

export async function linkRecordingCandidates(deps: ImportServiceDeps): Promise<number> {
  const state = deps.orgModel.getState();
  const recordings = new Map(deps.macros.loadAll().map((r) => [r.recordingId, r]));
  const documents = new Map(state.documents.map((d) => [d.id, d]));
  let linked = 0;
  for (const candidate of deps.candidates.list()) {
    if (candidate.recordingId || candidate.sample) continue;
    if (candidate.readiness === "superseded" || candidate.readiness === "dismissed") continue;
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
    }
  }
  return linked;
}
