// The walkthrough dialog's own texts and the little it works out for display: the driver line,
// the agenda's status dots and the result lines.

import type { LiveDriver } from "../../../missions/live/liveTypes";
import type { AgendaStatus, WalkthroughResult } from "../../walkthrough/walkthroughTypes";

export const WALK_DIALOG_TITLE = "Tailor walkthrough";
/** Live Mode messages the dialog keeps in view, newest last. */
export const MESSAGES_SHOWN = 8;

export const DRIVER_SUFFIX: Record<LiveDriver, string> = {
  user: " · you're driving",
  ai: " · Tailor acting",
  idle: "",
};

export const STATUS_DOTS: Record<AgendaStatus, { label: string; colour: string }> = {
  pending: { label: "to do", colour: "bg-zinc-500" },
  active: { label: "in progress", colour: "bg-sky-400 animate-pulse" },
  done: { label: "done", colour: "bg-emerald-400" },
  needs_repair: { label: "needs repair", colour: "bg-red-400" },
  skipped: { label: "skipped", colour: "border border-zinc-400 bg-transparent" },
};

export const WALK_BUTTONS = {
  run: "Do this step",
  done: "I'm done with this step",
  next: "Looks right — next",
  showMe: "Show me",
  handOver: "Hand over to me",
  askFirst: "Ask first",
  verifyHere: "Verify here",
  insert: "Insert step",
  manual: "I always do this manually",
  skip: "Skip",
  redo: "Redo",
  edit: "Edit",
  inputLabel: "Input label",
  save: "Save",
  pause: "Pause",
  resume: "Resume",
  finish: "Finish",
  abort: "Abort",
  close: "Close",
  backToCandidates: "Back to the candidates",
  answer: "Answer",
  confirm: "Confirm",
  cancel: "Cancel",
  continue: "Continue",
} as const;

export const WALK_PLACEHOLDERS = {
  correction: "What should have happened?",
  newStep: "New step…",
  reply: "Reply to Tailor…",
  label: "Input label (e.g. Invoice number)",
} as const;

export const STARTING = "Starting the walkthrough…";
export const FINISHING = "Saving the macro and its plan…";
export const PLAN_NEEDS_EDITS = "Macro saved; the plan needs edits before it can run.";
export const PLAN_STORED = "Walked: the macro is saved and its plan is in the mission history.";
export const NO_PLAN_STEPS = "Macro saved; it holds no step to plan, so no plan was stored.";

export const macroNamePlaceholder = (title: string) => `Tailor · ${title}`;

/** The result's headline, then one line per plan issue. */
export function resultLines(result: WalkthroughResult): string[] {
  if (result.planIssues.length > 0) return [PLAN_NEEDS_EDITS, ...result.planIssues];
  return [result.planId ? PLAN_STORED : NO_PLAN_STEPS];
}
