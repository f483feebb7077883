// The records of a Live Mode session: the session the service publishes, its messages,
// observations, annotations and navigation notes, the snapshot the session store keeps, and the
// finalize review the panel edits before a commit.

import type { MacroRecording, MacroStep, MacroStepOrigin } from "../../macros/macroRecording";

export type LiveStatus =
  | "idle"
  | "thinking"
  | "acting"
  | "verifying"
  | "finalizing"
  | "needs_user"
  | "awaiting_confirmation"
  | "paused"
  | "stopped";

/** The statuses during which the service is working and ignores new commands and observations. */
export const BUSY_STATUSES: ReadonlySet<LiveStatus> = new Set(["thinking", "acting", "verifying", "finalizing"]);

export type LiveDriver = "ai" | "user" | "idle";
export type LiveRole = "system" | "user" | "assistant" | "action" | "error" | "verification";
export type LiveVerdict = "verified" | "failed" | "unverifiable";

export interface LiveMessage {
  id: string;
  ts: number;
  role: LiveRole;
  content: string;
  /** A guided question the panel offers answers for. */
  question?: true;
  /** On action messages, once the action was checked. */
  verdict?: LiveVerdict;
}

export interface LiveObservation {
  id: string;
  ts: number;
  windowId: string;
  summary: string;
  /** Base64 PNG of the window, when one was captured. */
  screenshot?: string;
}

export interface LiveAnnotation {
  id: string;
  createdAt: number;
  windowId: string;
  kind: "point" | "rect";
  relX: number;
  relY: number;
  relW?: number;
  relH?: number;
  comment: string;
}

/** What the panel hands `addAnnotation`; missing positions default to the centre. */
export interface LiveAnnotationInput {
  windowId: string;
  kind: "point" | "rect";
  relX?: number;
  relY?: number;
  relW?: number;
  relH?: number;
  comment: string;
}

export interface LiveNavigationEntry {
  id: string;
  windowFingerprint: string;
  urlOrTitle: string;
  summary: string;
  evidence: "live observation";
  confidence: "medium" | "low";
  createdAt: number;
}

export interface LivePendingConfirmation {
  actionType: string;
  category: string;
  reason: string;
}

export interface LivePendingQuestion {
  messageId: string;
  stepSeq: number;
}

export interface LivePolishSummary {
  summary: string;
  risks: string[];
  removedSteps: number;
  mergedSteps: number;
}

export interface LiveSession {
  id: string;
  startedAt: number;
  targetWindowIds: string[];
  primaryWindowId: string | null;
  executionTarget: { kind: "host" };
  status: LiveStatus;
  driver: LiveDriver;
  messages: LiveMessage[];
  observations: LiveObservation[];
  annotations: LiveAnnotation[];
  navigationContext: LiveNavigationEntry[];
  guidedCapture: boolean;
  pendingGuidedQuestion: LivePendingQuestion | null;
  pendingConfirmation: LivePendingConfirmation | null;
  finalizedRecordingId: string | null;
  lastPolish: LivePolishSummary | null;
}

export interface LiveModeState {
  /** A copy: changing it changes nothing in the service. */
  session: LiveSession | null;
}

export type GuidedAnswer = "fixed" | "varies" | "skip";

export interface LiveWindowFingerprint {
  windowId: string;
  title: string;
  process: string;
}

/** One stored session, as the store keeps it for resumption. */
export interface LiveSessionSnapshot {
  id: string;
  startedAt: number;
  updatedAt: number;
  status: string;
  primaryWindowId: string | null;
  targetWindowIds: string[];
  windowFingerprints: LiveWindowFingerprint[];
  messages: LiveMessage[];
  annotations: LiveAnnotation[];
  navigationContext: LiveNavigationEntry[];
  finalizedRecordingId: string | null;
  commandHistory: string[];
}

export interface FinalizeReviewStep {
  /** The polished step's number. */
  seq: number;
  /** The recorder's number of the step it was polished from. */
  originalSeq?: number;
  step: MacroStep;
  origin: MacroStepOrigin;
  verdict?: LiveVerdict;
  /** How many recorded steps were merged into this one; present when more than one. */
  mergedCount?: number;
  included: true;
}

export interface FinalizeReview {
  sessionId: string;
  suggestedName: string;
  /** The polished recording the commit starts from. */
  recording: MacroRecording;
  steps: FinalizeReviewStep[];
  navigationNotes: LiveNavigationEntry[];
  polish: LivePolishSummary;
}

export interface CommitFinalizeOptions {
  /** Polished step numbers to keep; all when absent. */
  includedSeqs?: readonly number[];
  /** New texts of type steps, by polished step number. */
  editedTexts?: Readonly<Record<number, string>>;
  /** A wait in milliseconds to insert after a step, by polished step number. */
  stepDelays?: Readonly<Record<number, number>>;
  name?: string;
  saveNavigationNotes?: boolean;
}

export interface FinalizeResult {
  recording: MacroRecording;
  /** Verdicts by the saved recording's step numbers. */
  verdicts: Record<number, LiveVerdict>;
}
