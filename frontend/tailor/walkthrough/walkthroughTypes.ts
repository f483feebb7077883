// The walkthrough's records: the agenda of steps the model and the user take turns on, and the one
// walkthrough state the dialog shows.

import type { LiveSession } from "../../missions/live/liveTypes";

export type WalkMode = "auto" | "user" | "ask";
export type AgendaStatus = "pending" | "active" | "done" | "needs_repair" | "skipped";
export type WalkStatus = "running" | "finishing" | "finished" | "aborted";

export interface AgendaStep {
  index: number;
  description: string;
  systemName?: string;
  expectedOutcome?: string;
  inferred: boolean;
  mode: WalkMode;
  status: AgendaStatus;
  /** The recorder step numbers this step produced. */
  seqStart?: number;
  seqEnd?: number;
  edited: boolean;
  note: string;
  /** The user always does it by hand. */
  manual: boolean;
  /** The typed value is an input that changes each run. */
  parameterLabel?: string;
  verificationPoint: boolean;
}

/** Recorder step numbers, both ends included. */
export interface SeqRange {
  start: number;
  end: number;
}

export interface WalkthroughResult {
  recordingId: string;
  planId?: string;
  historyEntryId?: string;
  planIssues: string[];
}

export interface WalkthroughState {
  candidateId: string;
  title: string;
  agenda: AgendaStep[];
  currentIndex: number;
  status: WalkStatus;
  session: LiveSession | null;
  /** Agenda indexes the user changed. */
  editedIndexes: number[];
  /** Attempts the user rejected (redo, a correction, a re-run after an edit): left out of the macro. */
  rejectedRanges: SeqRange[];
  startedAt: number;
  lastError?: string;
  result?: WalkthroughResult;
}

/** How the dialog names each mode, with its help line. */
export const WALK_MODES: Record<WalkMode, { label: string; help: string }> = {
  auto: { label: "I'll do this", help: "Tailor performs the step and verifies it" },
  user: { label: "You do this", help: "You click; Tailor records the target (nothing is stored for passwords)" },
  ask: { label: "Ask", help: "Tailor asks one clarifying question first" },
};

export const WALK_TEXT = {
  candidateMissing: "Candidate not found.",
  noBinding: "Bind at least one surface to a tracked window before walking.",
  noWalkthrough: "No walkthrough in progress.",
  cloudOff: "Cloud models are off for Tailor (Settings → Models → Tailor).",
  localOnlyQuestion: (modelLabel: string) =>
    `This candidate comes from local-only documents. Walking it sends its steps to ${modelLabel}. Continue?`,
  manualStep: "I do this manually",
  newStep: "New step",
  defaultName: (title: string) => `Tailor · ${title}`,
  started: (title: string, steps: number) => `walkthrough started: ${title} (${steps} steps)`,
  finished: (recorded: number, edited: number, issues: number) =>
    `walkthrough finished: ${recorded} recorded steps, ${edited} edited` +
    (issues > 0 ? `, ${issues} plan issue(s)` : ""),
  aborted: "walkthrough aborted — nothing saved",
} as const;
