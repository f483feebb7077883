// The texts Live Mode shows, each built in one place so tests compare them exactly.

export const LIVE_TEXT = {
  workspaceOnly:
    "Live Mode records your desktop windows. Private Workspace pages are driven through the workspace itself — switch the left panel to My Desktop and track a window to use Live Mode.",
  noTrackedWindow: "Track at least one window before starting Live Mode.",
  noNativeWindow: "Live Mode can observe screen-capture windows, but needs a tracked native_* window to click or type.",
  recordingActive: "A macro recording is already active. Stop it before starting Live Mode.",
  noTarget: "No active Live Mode target.",
  noScreenshot:
    "No screenshot available for this target. If this is a native window, use Mirror in Desktop Control to attach a preview.",
  noSession: "Start Live Mode before sending commands.",
  noPrimary: "Choose a Live Mode target window first.",
  paused: "Live session is paused — press Resume before sending commands.",
  awaiting: "An action is awaiting your confirmation — confirm or cancel it first.",
  needGuidance: "I need more guidance before acting.",
  noClickCoordinates:
    "I can see the requested click target by description, but I do not have coordinates for it yet. Use Observe/Mirror, add an annotation for the element, or tell me where it is before I click.",
  noUrl: "I need a full http(s) URL before I can navigate safely.",
  noText: "I need text to type before I can run the type action.",
  noKeys: "I need a non-empty keys array before I can send a keyboard shortcut.",
  modelHintReason: "the model flagged this action as consequential",
  headsUp:
    "Heads up — the expected UI state did not verify after that action (a post-condition check disagreed). Worth a quick look before we continue.",
  noScreenshotReason: "no screenshot of the target window",
  verifyPrompt: "Verify the most recent Live Mode action result.",
  verifierNoImageState:
    "No screenshot available for verification. Mirror the tracked native window or use a captured win_* target.",
  verifierNoImageAdaptation:
    "Attach a Mirror stream in Desktop Control for the native_* target, then retry verification.",
  noPauseSession: "No active Live Mode session to pause.",
  pausedNote: "Session paused — capture and commands are suspended. Resume to continue.",
  resumed: "Session resumed.",
  noFinalizeSession: "No active Live Mode session to finalize.",
  noReview: "Call prepareFinalizeReview() before committing.",
  reviewDiscarded: "Finalize review discarded — nothing was saved.",
  snapshotMissing: "Stored live session not found.",
  noneMatched: "None of the draft session's windows are tracked right now. Track them again, then resume.",
  restored: "Restored transcript; previously recorded steps were not recoverable.",
  lowConfidenceSummary: "Low-confidence live action",
  lowConfidenceQuestion: "I could not decide a safe next action. What should I do next?",
  fixedNote: "Fixed value — the same every run (confirmed during guided capture).",
  variesNote: "Task input — changes each run (confirmed during guided capture).",
  defaultExpected: (type: string) => `Action ${type} completed as requested.`,
  started: (target: string) =>
    `Live session started. I will act on ${target} and record successful steps into a macro draft.`,
  youDid: (summary: string) => `You did: ${summary}`,
  observationFailed: (message: string) => `Observation failed: ${message}`,
  decideFailed: (message: string) =>
    `Could not decide the next action: ${message.slice(0, 300)}. Send the command again to retry.`,
  resolved: (description: string, via: string) => `Resolved ${JSON.stringify(description)} via ${via}.`,
  foreignWindow: (id: string) => `I can only act on this session's windows; ${JSON.stringify(id)} is not one of them.`,
  consequential: (reason: string) => `⚠ This looks consequential (${reason}). Confirm to proceed.`,
  confirmed: (category: string) => `Confirmed consequential action (${category}).`,
  cancelled: (actionType: string, category: string) => `Cancelled the pending ${actionType} action (${category}).`,
  alwaysAllowing: (category: string) => `Always allowing ${JSON.stringify(category)} actions for this session.`,
  actionOk: (type: string, params: string) => `${type} ${params} → ok`,
  actionFailed: (type: string, params: string, message: string) => `${type} ${params} → ${message}`,
  actionFailedPlain: (message: string) => `The action failed: ${message}`,
  stoppedBefore: (what: string, reason: string) =>
    `Stopped before it would ${what} (${reason}); nothing further was sent. Ask for that step on its own to confirm it.`,
  verifiedByUia: (reason: string) => `Verified by UI post-conditions (visual check unavailable: ${reason}).`,
  visualUnavailable: (reason: string) => `Could not verify visually (${reason}) — take a quick look before continuing.`,
  verified: (state: string, percent: number) => `Verified: ${state} (${percent}%).`,
  uncertain: (state: string, percent: number) => `Verification uncertain: ${state} (${percent}%).`,
  finalized: (summary: string) => `Finalized macro: ${summary}`,
  savedNotes: (n: number) => `Saved ${n} navigation note${n === 1 ? "" : "s"} to the world model.`,
  discardedName: (when: string) => `Discarded Live session ${when}`,
} as const;

/** What guided capture answers post as the user's message. */
export const GUIDED_ANSWER_TEXT = { fixed: "It's fixed", varies: "It changes each run", skip: "Skip" } as const;
