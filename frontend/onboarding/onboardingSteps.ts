// The fixed table of onboarding steps, in the product's voice: where each points, when it may
// show, and what it says.

import type { Placement } from "./placeCoachmark";

export interface OnboardingStep {
  id: string;
  anchor: string;
  placement: Placement;
  priority: number;
  contexts: string[];
  eyebrow: string;
  title: string;
  body: string;
  why: string[];
  primary: string;
  secondary: string;
}

type Row = [
  id: string,
  anchor: string,
  placement: Placement,
  priority: number,
  context: string | null,
  eyebrow: string,
  title: string,
  buttons: [string, string],
  body: string,
  why: string[],
];

const ROWS: Row[] = [
  [
    "track-window",
    "desktop-control",
    "right",
    10,
    null,
    "Step 1",
    "Track one window first",
    ["Got it", "Skip"],
    "Halyx works best when it knows exactly which window to act on. Pick one to start.",
    [
      "Up to 8 windows can be tracked at once.",
      "Each gets a stable identity that survives restarts.",
      "Without a tracked window, Halyx has nothing to plan against.",
    ],
  ],
  [
    "define-goal",
    "goal-input",
    "left",
    20,
    null,
    "Step 2",
    "Describe what you want done",
    ["Got it", "Skip"],
    "Write the outcome in plain words, the way you would ask a colleague. Halyx turns it into a plan.",
    [
      "One sentence is enough to start.",
      "Name the windows or files involved when it matters.",
      "You review the plan before anything runs.",
    ],
  ],
  [
    "review-plan",
    "mission-plan",
    "left",
    30,
    null,
    "Review before action",
    "This is the plan Halyx will follow",
    ["Looks good", "Skip"],
    "Each step names the window, the action and what should be true afterwards. Edit anything that looks wrong.",
    ["Steps run in order, one window at a time.", "Checks after each step catch surprises early."],
  ],
  [
    "approval-gate",
    "approval-gate",
    "top",
    40,
    null,
    "Trust moment",
    "Nothing runs until you approve",
    ["Continue", "Later"],
    "Halyx waits for your go-ahead before it touches a window. Approve when the plan reads right.",
    [],
  ],
  [
    "run-mission",
    "run-mission",
    "top",
    50,
    null,
    "Step 3",
    "Run the first verified step",
    ["Got it", "Skip"],
    "Start the mission and watch the first step land. You can stop it at any moment.",
    [],
  ],
  [
    "workspace-artifacts",
    "history-tab",
    "bottom",
    60,
    null,
    "Aha",
    "Your work is saved here",
    ["Nice", "Hide"],
    "Every mission you run is kept in History, ready to run again or to learn from.",
    [],
  ],
  [
    "tailor-drop",
    "tailor-entry",
    "bottom",
    65,
    null,
    "Fastest path to a first mission",
    "Have documents about how you work?",
    ["Got it", "Skip"],
    "Drop process notes or manuals into Tailor and Halyx drafts missions from them.",
    ["Documents are read on this computer.", "You choose which drafts become missions."],
  ],
  [
    "schedule-tab",
    "schedule-panel",
    "left",
    200,
    "right-sidebar-schedule",
    "Hands-off mode",
    "Schedule a mission to run on its own",
    ["Got it", "Skip"],
    "Pick a mission and a time, and Halyx runs it while you do something else.",
    ["Missed runs are caught up when Halyx starts again.", "Every scheduled run is journaled like a manual one."],
  ],
  [
    "macros-tab",
    "macros-panel",
    "left",
    210,
    "right-sidebar-macros",
    "Show, don’t tell",
    "Record what you do once, replay forever",
    ["Got it", "Skip"],
    "Record a routine by doing it once; Halyx replays it step by step and tells you when the screen drifts.",
    ["Recordings stay on this computer.", "A drifting macro is flagged before it breaks."],
  ],
  [
    "settings-api-keys",
    "settings-tab-api_keys",
    "bottom",
    300,
    "settings-tab-api_keys",
    "Your keys, your machine",
    "API keys stay on your computer",
    ["Got it", "Skip"],
    "Keys you add here are kept on this computer and sent only to the provider they belong to.",
    ["Keys never go into backups or logs.", "A local runtime needs no cloud key at all."],
  ],
  [
    "settings-model-routing",
    "settings-tab-models",
    "bottom",
    310,
    "settings-tab-models",
    "Right model for the job",
    "Route each task to the best model",
    ["Got it", "Skip"],
    "Planning, vision and reasoning can each use a different model. Pick what suits each one.",
    ["The dot beside a model shows whether its provider is ready.", "A preset sets all three at once."],
  ],
  [
    "settings-guidance",
    "settings-tab-guidance",
    "bottom",
    320,
    "settings-tab-guidance",
    "Tour controls",
    "This is where guidance lives",
    ["Got it", "Skip"],
    "Turn tips off, change how much they show, or replay the tour from the start.",
    ["Nothing about your usage leaves this computer."],
  ],
  [
    "settings-system-logs",
    "settings-tab-system_logs",
    "bottom",
    330,
    "settings-tab-system_logs",
    "When things go sideways",
    "Logs are local and inspectable",
    ["Got it", "Skip"],
    "Every failure leaves a line here with its source and details, so you can see what happened.",
    ["Logs stay on this computer.", "Keys are masked before a line is written."],
  ],
  [
    "world-model-opened",
    "world-model-modal",
    "bottom",
    400,
    "world-model-open",
    "The map of what Halyx knows",
    "This is your World Model",
    ["Show me around", "Skip"],
    "Every window and place Halyx has learned about appears here, linked by how you use them.",
    ["It grows as missions run.", "Nothing in it leaves this computer."],
  ],
  [
    "world-model-3d-controls",
    "world-model-modal",
    "bottom",
    410,
    "world-model-3d",
    "Move the camera",
    "Drag to rotate, scroll to zoom",
    ["Got it", "Skip"],
    "Turn the map to see how places connect, and zoom in on the ones you use most.",
    ["Double-click empty space to recentre."],
  ],
  [
    "world-model-rings",
    "world-model-modal",
    "bottom",
    420,
    "world-model-open",
    "Reading the field",
    "Inner ring = recent, outer = older",
    ["Got it", "Skip"],
    "Places you used lately sit near the centre; ones you have not touched in a while drift outwards.",
    ["Size shows how often a place is used."],
  ],
  [
    "world-model-detail",
    "world-model-modal",
    "left",
    430,
    "world-model-open",
    "Pick one to learn more",
    "Click a node to inspect it",
    ["Got it", "Skip"],
    "A node opens its details: what Halyx learned there and which missions used it.",
    [],
  ],
  [
    "tailor-opened",
    "tailor-panel",
    "bottom",
    440,
    "tailor-open",
    "Org knowledge → missions",
    "Drop, analyze, walk",
    ["Got it", "Skip"],
    "Drop documents, let Halyx analyze them, then walk through the missions it drafted.",
    ["Analysis runs on this computer unless you allow cloud synthesis.", "Drafts stay drafts until you accept them."],
  ],
  [
    "settings-entry",
    "settings-entry",
    "bottom",
    1000,
    null,
    "You stay in control",
    "Guidance lives in Settings",
    ["Open Settings", "Got it"],
    "Turn these tips off, or replay the tour, from Settings whenever you like.",
    [],
  ],
];

export const ONBOARDING_STEPS: readonly OnboardingStep[] = ROWS.map(
  ([id, anchor, placement, priority, context, eyebrow, title, [primary, secondary], body, why]) => ({
    id,
    anchor,
    placement,
    priority,
    contexts: context ? [context] : [],
    eyebrow,
    title,
    body,
    why,
    primary,
    secondary,
  }),
);

export const WELCOME_CARD = {
  eyebrow: "A quick note",
  title: "Welcome to Halyx",
  paragraphs: [
    "Halyx turns one written instruction into a real desktop workflow. We'll point at the next useful action as you move through the app. No tours, no checklists.",
    "Start small. Track a window, describe a goal, and look at the plan before anything runs. You can turn this guidance off in Settings anytime.",
  ],
  settings: "Settings",
  start: "Show me around",
} as const;

/** Contexts of views that cover the frame. */
export const MODAL_CONTEXTS = ["settings-open", "tailor-open", "world-model-open"];

export type GuidanceChoice = { kind: "welcome" } | { kind: "step"; step: OnboardingStep } | null;

/** What the guidance layer shows now: nothing, the welcome card, or the first eligible step. */
export function chooseGuidance(input: {
  frameActive: boolean;
  prefs: { enabled: boolean; showFounderNote: boolean; welcomeSeen: boolean; steps: Record<string, unknown> };
  activeContexts: ReadonlySet<string>;
  anchorPresent: (anchor: string) => boolean;
}): GuidanceChoice {
  const { prefs } = input;
  if (!input.frameActive || !prefs.enabled) return null;
  if (prefs.showFounderNote && !prefs.welcomeSeen) return { kind: "welcome" };
  const ordered = [...ONBOARDING_STEPS].sort((a, b) => a.priority - b.priority);
  // Over an open modal, only its own steps: a frame anchor under it cannot be pointed at.
  const modalOpen = MODAL_CONTEXTS.some((c) => input.activeContexts.has(c));
  for (const step of ordered) {
    // A seen step is one in progress: marking the shown step seen must not take it away.
    const status = (prefs.steps[step.id] as { status?: string } | undefined)?.status;
    if (status === "completed" || status === "dismissed") continue;
    if (step.contexts.length === 0 ? modalOpen : !step.contexts.some((c) => input.activeContexts.has(c))) continue;
    if (input.anchorPresent(step.anchor)) return { kind: "step", step };
  }
  return null;
}
