// Finishing a walkthrough: Live Mode's review without the left-out attempts becomes the saved macro
// with the user's marks, and the macro becomes a plan stored in the mission history when it is valid.

import { macroRecordingToMissionPlan } from "../../macros/macroPlan";
import { summarizeParamIssues, validatePlanParams } from "../../plan/paramValidation";
import type { MultiWindowMissionPlan } from "../../plan/planTypes";
import type { MissionCandidate } from "../candidates/candidateTypes";
import {
  addVerificationPoints,
  agendaAfterMarks,
  agendaInRecordingNumbers,
  excludedRanges,
  isExcluded,
  markRecording,
} from "./walkthroughMarks";
import type { CandidateWalkthroughDeps } from "./walkthroughPorts";
import { WALK_TEXT, type WalkthroughResult, type WalkthroughState } from "./walkthroughTypes";

function planFor(
  candidate: MissionCandidate | undefined,
  state: WalkthroughState,
  recording: Parameters<typeof macroRecordingToMissionPlan>[0],
): MultiWindowMissionPlan {
  const goal = candidate?.goalText.trim() || state.title;
  const plan = macroRecordingToMissionPlan(recording, goal, { credentialTakeover: true, failurePolicy: "ask_user" });
  plan.metadata = { ...plan.metadata, tailorCandidateId: state.candidateId, source: "tailor" };
  if (candidate?.suggestedCadence) plan.metadata.suggestedCadence = candidate.suggestedCadence;
  return plan;
}

function issueLines(plan: MultiWindowMissionPlan): string[] {
  const issues = validatePlanParams(plan);
  return issues.length > 0 ? summarizeParamIssues(issues, issues.length).split("\n") : [];
}

/** Throws what failed; the caller keeps the walkthrough running then. */
export function finishWalkthrough(
  deps: CandidateWalkthroughDeps,
  state: WalkthroughState,
  name: string | undefined,
): WalkthroughResult {
  const given = typeof name === "string" ? name.trim() : "";
  const review = deps.live.prepareFinalizeReview(given || WALK_TEXT.defaultName(state.title));
  const left = excludedRanges(state.agenda, state.rejectedRanges);
  const kept = review.steps.filter((step) => !isExcluded(step.originalSeq ?? step.seq, left));
  const committed = deps.live.commitFinalize({
    includedSeqs: kept.map((step) => step.seq),
    name: given || review.suggestedName,
    saveNavigationNotes: true,
  }).recording;
  const inCommitted = agendaInRecordingNumbers(
    state.agenda,
    kept.map((step) => step.originalSeq ?? step.seq),
  );
  const { recording, newSeqOf } = markRecording(committed, inCommitted);
  deps.macros.saveRecording(recording);
  const candidate = deps.candidates.get(state.candidateId);
  const plan = addVerificationPoints(
    planFor(candidate, state, recording),
    recording,
    agendaAfterMarks(inCommitted, newSeqOf),
  );
  const planIssues = issueLines(plan);
  const stepCount = plan.phases.reduce((sum, phase) => sum + phase.steps.length, 0);
  const stored = planIssues.length === 0 && stepCount > 0 ? deps.history.upsertMacroPlan(plan) : null;
  const result: WalkthroughResult = { recordingId: recording.recordingId, planIssues };
  if (stored) {
    result.planId = plan.id;
    result.historyEntryId = stored.id;
  }
  deps.candidates.markWalked(state.candidateId, recording.recordingId, result.planId, result.historyEntryId, [
    ...state.editedIndexes,
  ]);
  deps.orgModel.appendTimeline({
    type: "walk",
    subjectId: state.candidateId,
    outcome: stored ? "success" : "needs_edit",
    note: WALK_TEXT.finished(recording.steps.length, state.editedIndexes.length, planIssues.length),
  });
  return result;
}
