// A Live Mode panel's services from fakes: a live service holding one session the test sets, a
// tracked mail window and a finalize review of two steps.

import { vi } from "vitest";
import { ListenerSet } from "../common/listenerSet";
import type { DesktopSession } from "../desktop/desktopSessions";
import type { LiveModeLike, LivePanelServices } from "../missions/views/live/livePanelServices";
import type { FinalizeReview, LiveModeState, LiveSession, LiveSessionSnapshot } from "../missions/live/liveTypes";
import type { RecognitionFactory } from "../ui/dictation";
import { recordedStep, recordingOf } from "./macroRecordingFixture";

export const mailSession: DesktopSession = {
  id: "s1",
  target_window_id: "native_1",
  target_title: "Inbox - Mail",
  target_process: "mail.exe",
  started_at: 0,
  last_action_at: null,
  action_count: 0,
  state: "active",
};

export function liveSession(extra: Partial<LiveSession> = {}): LiveSession {
  return {
    id: "live_1",
    startedAt: 0,
    targetWindowIds: ["native_1"],
    primaryWindowId: "native_1",
    executionTarget: { kind: "host" },
    status: "idle",
    driver: "idle",
    messages: [],
    observations: [],
    annotations: [],
    navigationContext: [],
    guidedCapture: false,
    pendingGuidedQuestion: null,
    pendingConfirmation: null,
    finalizedRecordingId: null,
    lastPolish: null,
    ...extra,
  };
}

export const review: FinalizeReview = {
  sessionId: "live_1",
  recording: recordingOf([]),
  suggestedName: "Live · send the mail",
  steps: [
    {
      seq: 1,
      step: recordedStep(1, "type", { type: "type", text: "ann@example.com" }),
      origin: "automation",
      verdict: "verified",
      included: true,
    },
    {
      seq: 2,
      step: recordedStep(2, "click", { relX: 0.5, relY: 0.9 }, { requiresApproval: true }),
      origin: "automation",
      mergedCount: 1,
      included: true,
    },
  ],
  navigationNotes: [],
  polish: { summary: "2 runnable steps", risks: [], removedSteps: 0, mergedSteps: 0 },
};

export function fakeLive(initial: LiveSession | null) {
  const listeners = new ListenerSet<LiveModeState>();
  let state: LiveModeState = { session: initial };
  const set = (session: LiveSession | null) => {
    state = { session };
    listeners.notify(state);
  };
  const finalized = { recording: recordingOf([], { displayName: "Send mail" }), verdicts: {} };
  const live = {
    subscribe: (listener: (state: LiveModeState) => void) => listeners.subscribe(listener),
    getState: () => state,
    start: vi.fn(async (ids: readonly string[], primary?: string | null) =>
      set(liveSession({ targetWindowIds: [...ids], primaryWindowId: primary ?? null })),
    ),
    resumeDraft: vi.fn(async () => set(liveSession())),
    setPrimaryWindow: vi.fn(),
    addAnnotation: vi.fn(),
    setGuidedCapture: vi.fn(),
    answerGuidedQuestion: vi.fn(),
    observe: vi.fn(async () => {}),
    sendCommand: vi.fn(async () => {}),
    confirmPendingAction: vi.fn(async () => {}),
    cancelPendingAction: vi.fn(),
    confirmPendingActionAlways: vi.fn(async () => {}),
    pause: vi.fn(),
    resume: vi.fn(),
    prepareFinalizeReview: vi.fn(() => review),
    commitFinalize: vi.fn(() => finalized),
    quickFinalize: vi.fn(() => finalized),
    discardFinalizeReview: vi.fn(),
    getCommandHistory: vi.fn(() => ["open inbox", "reply to ann"]),
    stop: vi.fn(() => set(null)),
  } satisfies LiveModeLike;
  return { live, set };
}

export function fakePanelServices(
  options: {
    session?: LiveSession | null;
    tracked?: DesktopSession[];
    draft?: LiveSessionSnapshot | null;
    recognition?: RecognitionFactory;
  } = {},
) {
  const { live, set } = fakeLive(options.session ?? null);
  const store = { resumableDraft: vi.fn(() => options.draft ?? null), markConsumed: vi.fn() };
  const tracked = options.tracked ?? [mailSession];
  const services: LivePanelServices = {
    live,
    store,
    cards: { draftSkillCard: vi.fn(), createDraftSkill: vi.fn() },
    refine: vi.fn(async (text: string) => text),
    desktop: {
      subscribe: () => () => {},
      subscribeToWindows: () => () => {},
      getAllSessionsSync: () => tracked,
      getNativeWindowsSnapshot: () => [],
    },
    recognition: options.recognition ?? (() => null),
  };
  return { services, live, store, set };
}
