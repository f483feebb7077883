// What the Live Mode panel drives: the live service, the session store's draft offer, the skill
// cards, the command refinement, the desktop's tracked windows and the dictation seam. Built by
// the composition; tests hand fakes.

import type { DesktopSession } from "../../desktop/desktopSessions";
import type { TrackedWindow } from "../../desktop/windowRegistry";
import type { MacroRecording, MacroStep, MacroStepOrigin } from "../../macros/macroRecording";
import type { SkillCardService } from "../../missions/live/skillCardService";
import type { RecognitionFactory } from "../../ui/dictation";

export type PanelStatus =
  | "idle"
  | "thinking"
  | "acting"
  | "verifying"
  | "finalizing"
  | "needs_user"
  | "awaiting_confirmation"
  | "paused"
  | "stopped";
export type PanelVerdict = "verified" | "failed" | "unverifiable";

export interface PanelMessage {
  id: string;
  ts: number;
  role: string;
  content: string;
  question?: boolean;
  verdict?: PanelVerdict;
}

export interface PanelSession {
  id: string;
  startedAt: number;
  targetWindowIds: string[];
  primaryWindowId: string | null;
  status: PanelStatus;
  driver: "ai" | "user" | "idle";
  messages: PanelMessage[];
  observations: { id: string; ts: number; windowId: string; summary: string; screenshot?: string }[];
  guidedCapture: boolean;
  pendingGuidedQuestion: { messageId: string; stepSeq: number } | null;
  pendingConfirmation: { actionType: string; category: string; reason: string } | null;
}

export interface PanelReviewStep {
  seq: number;
  step: MacroStep;
  origin: MacroStepOrigin;
  verdict?: PanelVerdict;
  mergedCount?: number;
}

export interface PanelReview {
  suggestedName: string;
  steps: PanelReviewStep[];
  navigationNotes: readonly unknown[];
  polish: { summary: string; risks: string[] };
}

export interface PanelCommitOptions {
  includedSeqs?: readonly number[];
  editedTexts?: Readonly<Record<number, string>>;
  name?: string;
  saveNavigationNotes?: boolean;
}

export interface PanelFinalizeResult {
  recording: MacroRecording;
  verdicts: Record<number, PanelVerdict>;
}

export interface LiveModeLike {
  subscribe(listener: () => void): () => void;
  getState(): { session: PanelSession | null };
  start(windowIds: readonly string[], primaryWindowId?: string | null): Promise<void>;
  resumeDraft(snapshotId: string): Promise<void>;
  setPrimaryWindow(windowId: string): void;
  addAnnotation(input: {
    windowId: string;
    kind: "point" | "rect";
    relX?: number;
    relY?: number;
    relW?: number;
    relH?: number;
    comment: string;
  }): unknown;
  setGuidedCapture(on: boolean): void;
  answerGuidedQuestion(answer: "fixed" | "varies" | "skip"): void;
  observe(): Promise<void>;
  sendCommand(text: string): Promise<void>;
  confirmPendingAction(): Promise<void>;
  cancelPendingAction(): void;
  confirmPendingActionAlways(): Promise<void>;
  pause(): void;
  resume(): void;
  prepareFinalizeReview(name?: string): PanelReview;
  commitFinalize(options: PanelCommitOptions): PanelFinalizeResult;
  quickFinalize(name?: string): PanelFinalizeResult;
  discardFinalizeReview(): void;
  getCommandHistory(): string[];
  stop(): void;
}

export interface PanelDraft {
  id: string;
  startedAt: number;
  messages: readonly unknown[];
  windowFingerprints: readonly { windowId: string; title: string; process: string }[];
}

export interface LivePanelServices {
  live: LiveModeLike;
  store: { resumableDraft(now: number): PanelDraft | null; markConsumed(id: string): void };
  cards: Pick<SkillCardService, "draftSkillCard" | "createDraftSkill">;
  refine: (text: string, options: { targetLabel?: string }) => Promise<string>;
  desktop: {
    subscribe(listener: () => void): () => void;
    subscribeToWindows(listener: () => void): () => void;
    getAllSessionsSync(): DesktopSession[];
    getNativeWindowsSnapshot(): TrackedWindow[];
  };
  recognition?: RecognitionFactory;
}
