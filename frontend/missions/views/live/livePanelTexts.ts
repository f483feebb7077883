// The Live Mode panel's own texts; the service's messages come with the session.

export const LIVE_TEXTS = {
  heading: "Live Mode",
  lead: "Talk the AI through one action at a time. Successful actions are recorded into a macro draft and can be finalized into the Macro Library.",
  note: "Live Mode records successful actions via the macro recorder. Use Mirror on a native session for screen observation; use native_* tracked rows for real clicks and typing.",
  targetLabel: "Target tracked window",
  targetPlaceholder: "Choose tracked native window…",
  noTracked: "No tracked windows yet. Use Desktop Control → OS → select a window → Track.",
  start: "Start Live Session",
  trackFirst: "Track a native window first, then start Live Mode.",
  resumeAsk: "Resume draft live session?",
  resume: "Resume",
  discard: "Discard",
  restored: "Draft session restored.",
  unknownWindows: "unknown windows",
  driverTitle: "Who's driving",
  stopped: "Live Mode stopped.",
  confirmHeading: "Consequential action — confirm to proceed",
  placeholder: "Tell the AI what to do next in this window…",
  enhanced: "Live command enhanced — click Undo to revert.",
  unchanged: "Command already looks specific — no changes applied.",
  reverted: "Reverted live command.",
  listening: "Listening…",
  stopDictation: "Stop dictation (Esc)",
  latest: "Latest observation",
  pickHeading: "Pick a target on the latest observation",
  showScreenshot: "▸ Show screenshot (click a point or drag a region)",
  targetPlaceholderLabel: "Label this target… (e.g. the Apply button)",
  annotationAdded: "Target annotation added.",
  observeFirst: "Observe first to pick targets.",
  commentHeading: "Comment on the current target",
  guided: "Guided capture",
  guidedTitle: "When on, the AI asks short clarifying questions after notable steps (rate-limited, never blocking).",
  finalize: "Finalize Macro",
  reviewHeading: "Review before saving",
  macroName: "Macro name…",
  saveNotes: "Save navigation notes to the world model",
  save: "Save macro",
  quickSave: "Quick save",
  quickSaveTitle: "Save without review edits (historic one-click behavior)",
  reviewDiscarded: "Finalize review discarded — nothing was saved.",
  noSteps: "No runnable steps were captured.",
  approvalBadge: "⚠ approval",
  approvalTitle: "Replays will inherit an approval gate",
  polished: "Polished macro ready",
  draftCard: "Draft skill card",
  whenToUse: "When to use:",
  verification: "Verification:",
  candidates: "Candidate parameters:",
  noCandidates: "No candidate parameters — the workflow looks fully literal.",
  createSkill: "Create draft skill",
  dismiss: "Dismiss",
} as const;

export const DRIVER_TEXTS = { ai: "AI acting", user: "You're driving", idle: "Idle" } as const;

export const GUIDED_ANSWERS = [
  ["fixed", "It's fixed"],
  ["varies", "It changes each run"],
  ["skip", "Skip"],
] as const;

export const savedMacroText = (name: string) => `Saved macro: ${name}`;
export const draftSkillText = (name: string) => `Draft skill “${name}” created — first verified replay promotes it.`;
export const earlierText = (n: number) => `Show ${n} earlier message${n === 1 ? "" : "s"}`;
