// The dialog guard's vocabulary: a dialog found in the way of a step, the guard's request and
// decision, what it did (the intervention record) and the dialog a run pauses for. Types only.

import type { MissionStep } from "./planTypes";
import type { ScreenRect } from "./postState";

export interface PendingDialog {
  stepId: string;
  title: string;
  kind: "modal" | "in_window" | string;
  note?: string;
  /** Control labels, as the dialog shows them. */
  controls: string[];
  windowId: string;
}

export type DialogKind = "modal" | "popup" | "in_window";

export interface DetectedDialog {
  kind: DialogKind;
  /** "native_" + handle; for "in_window" the target window's id. */
  windowId: string;
  hwnd: number;
  title: string;
  className: string;
  processName: string;
  pid: number;
  ownerWindowId?: string;
  bounds: ScreenRect;
  blocking: boolean;
  isForeground: boolean;
}

export type DialogHandlingMode = "auto" | "ask" | "off";

export interface DialogHandleRequest {
  goal: string;
  phaseLabel: string;
  /** The step about to run, or the one that failed. */
  step: MissionStep;
  /** That step and up to four following steps of the phase. */
  upcomingSteps: MissionStep[];
  targetWindowIds: string[];
  trackedPids: number[];
  /** "pre_step", "post_failure", or a post-condition failure. */
  reason: string;
  lastMessage?: string;
  mode: DialogHandlingMode;
  /** The run's model-call budget for dialogs, shared across the run and decremented by the guard. */
  budget: { llmCallsLeft: number };
}

export type DialogAction =
  | { action: "click"; target: string; screenX: number; screenY: number }
  | { action: "type"; text: string }
  | { action: "keys"; keys: string[] }
  | { action: "wait"; ms: number };

export type DialogIntent = "complete" | "dismiss" | "retarget" | "ask_user";

export interface DialogDecision {
  intent: DialogIntent;
  actions: DialogAction[];
  confidence: number;
  note: string;
  /** Control names the model used that the dialog does not have. */
  unresolvedTargets: string[];
}

export type DialogOutcome = "off" | "none" | "retargeted" | "ask_user" | "persisted" | "action_failed" | "cleared";

export interface DialogInterventionRecord {
  at: number;
  reason: string;
  kind: DialogKind;
  title: string;
  windowId: string;
  outcome: DialogOutcome | "ignored";
  /** One-line descriptions of what was dispatched. */
  actions: string[];
  llmCalls: number;
  perception: "uia" | "uia+vision" | "plan";
  note: string;
  retargetedStepIds: string[];
}

export interface DialogHandleResult {
  outcome: DialogOutcome;
  record?: DialogInterventionRecord;
  pendingDialog?: Omit<PendingDialog, "stepId">;
  retarget?: { stepIds: string[]; windowId: string };
}
