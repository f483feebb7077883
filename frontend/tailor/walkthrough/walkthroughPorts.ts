// What the walkthrough borrows: Live Mode and its recorder, the candidates, the organisation model,
// the macro library and the mission history, and the privacy check for local-only candidates.

import type {
  CommitFinalizeOptions,
  FinalizeResult,
  FinalizeReview,
  GuidedAnswer,
  LiveModeState,
} from "../../missions/live/liveTypes";
import type { MacroRecording } from "../../macros/macroRecording";
import type { MultiWindowMissionPlan } from "../../plan/planTypes";
import type { MissionCandidate } from "../candidates/candidateTypes";
import type { OrgProcess, OrgTimelineEvent } from "../orgModel/orgModelTypes";

export interface WalkLive {
  subscribe(listener: (state: LiveModeState) => void): () => void;
  getState(): LiveModeState;
  start(windowIds: readonly string[], primaryWindowId?: string | null): Promise<void>;
  setGuidedCapture(on: boolean): void;
  setPrimaryWindow(windowId: string): void;
  sendCommand(text: string): Promise<void>;
  observe(): Promise<void>;
  answerGuidedQuestion(answer: GuidedAnswer): void;
  confirmPendingAction(): Promise<void>;
  cancelPendingAction(): void;
  pause(): void;
  resume(): void;
  prepareFinalizeReview(name?: string): FinalizeReview;
  commitFinalize(options: CommitFinalizeOptions): FinalizeResult;
  stop(): void;
}

export interface WalkRecorder {
  getStats(): { lastStep: { seq: number } | null };
}

export interface WalkCandidates {
  get(id: string): MissionCandidate | undefined;
  markWalked(
    id: string,
    recordingId?: string,
    planId?: string,
    historyEntryId?: string,
    editedSteps?: readonly number[],
  ): void;
}

export interface WalkOrgModel {
  getState(): { processes: readonly OrgProcess[] };
  appendTimeline(event: Omit<OrgTimelineEvent, "ts">): void;
}

/** Whether walking a candidate may send its steps to the model Live Mode plans with. */
export interface WalkPrivacy {
  /** The candidate's evidence all comes from local-only collections. */
  isLocalOnly(candidate: MissionCandidate): boolean;
  planningModel(): { label: string; isLocal: boolean };
  cloudAllowed(): boolean;
  /** Asks the user; true to go on. */
  confirm(question: string): Promise<boolean>;
}

export interface CandidateWalkthroughDeps {
  live: WalkLive;
  recorder: WalkRecorder;
  candidates: WalkCandidates;
  orgModel: WalkOrgModel;
  macros: { saveRecording(recording: MacroRecording): void };
  history: { upsertMacroPlan(plan: MultiWindowMissionPlan): { id: string } };
  privacy: WalkPrivacy;
  now: () => number;
}
