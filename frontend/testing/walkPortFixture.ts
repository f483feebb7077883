// A walkthrough port whose state the test sets, with every operation a spy, for the dialog's tests.

import { vi } from "vitest";
import { ListenerSet } from "../common/listenerSet";
import type { LiveMessage } from "../missions/live/liveTypes";
import { liveSession } from "./livePanelFixture";
import { newAgendaStep } from "../tailor/walkthrough/walkthroughAgenda";
import type { AgendaStep, WalkthroughState } from "../tailor/walkthrough/walkthroughTypes";
import type { PanelWalkthrough, WalkOperations } from "../tailor/views/walk/walkPort";
import { PendingQuestion } from "../tailor/views/walk/walkQuestion";

export function agendaStep(index: number, patch: Partial<AgendaStep> = {}): AgendaStep {
  return { ...newAgendaStep(index, `Step ${index + 1}`, false), inferred: false, edited: false, ...patch };
}

export function message(index: number, patch: Partial<LiveMessage> = {}): LiveMessage {
  return { id: `m${index}`, ts: index, role: "assistant", content: `message ${index}`, ...patch };
}

export function walkState(patch: Partial<WalkthroughState> = {}): WalkthroughState {
  return {
    candidateId: "cand_1",
    title: "Invoice entry",
    agenda: [agendaStep(0), agendaStep(1), agendaStep(2)],
    currentIndex: 0,
    status: "running",
    session: liveSession({ targetWindowIds: ["w_editor"], primaryWindowId: "w_editor" }),
    editedIndexes: [],
    rejectedRanges: [],
    startedAt: 0,
    ...patch,
  };
}

/** Starting publishes `started` for the candidate (the default walk state). */
export function fakeWalkPort(started: Partial<WalkthroughState> = {}) {
  let state: WalkthroughState | null = null;
  const listeners = new ListenerSet<WalkthroughState | null>();
  const set = (next: WalkthroughState | null) => {
    state = next;
    listeners.notify(state);
  };
  const walk = {
    subscribe: (listener: (value: WalkthroughState | null) => void) => listeners.subscribeWithCurrent(listener, state),
    getState: () => state,
    start: vi.fn(async (candidateId: string) => set(walkState({ ...started, candidateId }))),
    setMode: vi.fn(),
    select: vi.fn(),
    runCurrent: vi.fn(async () => undefined),
    completeCurrent: vi.fn(),
    skipCurrent: vi.fn(),
    redoCurrent: vi.fn(async () => undefined),
    editStep: vi.fn(),
    insertStep: vi.fn(),
    markParameter: vi.fn(),
    markVerificationPoint: vi.fn(),
    showMe: vi.fn(async () => undefined),
    answerQuestion: vi.fn(async () => undefined),
    confirmPending: vi.fn(async () => undefined),
    cancelPending: vi.fn(),
    pause: vi.fn(),
    resume: vi.fn(),
    finish: vi.fn(async () => undefined),
    abort: vi.fn(() => set(null)),
    dismiss: vi.fn(() => set(null)),
  } satisfies WalkOperations;
  const port: PanelWalkthrough = { walk, question: new PendingQuestion() };
  return { port, walk, set };
}
