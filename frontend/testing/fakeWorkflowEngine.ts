// A workflow engine for view tests: it holds a state the test sets, records every call, and
// adopts plan revisions the way the engine does (only while no run is under way).

import { vi } from "vitest";
import type { EngineStateListener, WorkflowEngineApi } from "../missions/engine/engineApi";
import type { MultiWindowMissionPlan } from "../plan/planTypes";
import { initialEngineState } from "../missions/engine/workflowEngine";
import type { RunCompleteListener, RunTrace, WorkflowEngineState } from "../plan/run";
import { ListenerSet } from "../common/listenerSet";

export function engineState(overrides: Partial<WorkflowEngineState> = {}): WorkflowEngineState {
  return { ...initialEngineState(), ...overrides };
}

export function fakeEngine(initial: Partial<WorkflowEngineState> = {}) {
  let state = engineState(initial);
  const listeners = new ListenerSet<WorkflowEngineState>();
  const runListeners = new ListenerSet<RunTrace>();
  const set = (next: Partial<WorkflowEngineState>) => {
    state = { ...state, ...next };
    listeners.notify(state);
  };
  const engine = {
    getState: () => state,
    subscribe: (listener: EngineStateListener) => listeners.subscribeWithCurrent(listener, state),
    subscribeRunComplete: (listener: RunCompleteListener) => runListeners.subscribe(listener),
    getCapturedOutput: () => undefined,
    getAllCapturedOutputs: () => ({}),
    getLoopBindingNames: () => [],
    getWorkflowContext: () => ({ goal: "", memoryContext: "", phaseOutputs: [], currentPhaseIndex: 0 }),
    setTemplateAugmenter: vi.fn(),
    setRepairHandler: vi.fn(),
    getRepairHandler: () => null,
    setBaselineVerdicts: vi.fn(),
    setVerificationPolicyOverride: vi.fn(),
    loadPlan: vi.fn((plan: MultiWindowMissionPlan) => set({ plan: structuredClone(plan), status: "idle" })),
    loadPlanAndStart: vi.fn(async (_plan: MultiWindowMissionPlan) => {}),
    adoptPlanRevision: vi.fn((plan: MultiWindowMissionPlan) => {
      if (!["idle", "completed", "failed"].includes(state.status)) return false;
      set({ plan: structuredClone(plan) });
      return true;
    }),
    start: vi.fn(async () => {}),
    pause: vi.fn(),
    stop: vi.fn(),
    continueWait: vi.fn(() => false),
    approve: vi.fn(),
    denyBridge: vi.fn(),
    retryFailedStep: vi.fn(),
    skipFailedStepAndContinue: vi.fn(),
    skipCurrentPhase: vi.fn(),
    stepNeedsRealOsInput: () => false,
  } satisfies WorkflowEngineApi;
  const completeRun = (trace: RunTrace) => {
    runListeners.notify(trace);
  };
  return { engine, set, completeRun };
}

export type FakeEngine = ReturnType<typeof fakeEngine>;

/** Two phases: a browser phase capturing the report, and a loop writing each line. */
export function samplePlan(): MultiWindowMissionPlan {
  return {
    id: "plan_sample",
    goal: "Open the report and save the totals",
    chatId: "",
    phases: [
      {
        id: "phase_open",
        label: "Open report",
        targetApplication: { type: "window_title", value: "Sim Browser" },
        failurePolicy: "retry",
        outputCapture: { method: "page_text", format: "text", storageKey: "report" },
        steps: [
          { id: "step_nav", action: "navigate", params: { url: "https://reports.example.test/q3" } },
          { id: "step_click", action: "click", params: { target: "Totals" } },
        ],
      },
      {
        id: "phase_save",
        label: "Save totals",
        targetApplication: { type: "any_matching", value: "any" },
        failurePolicy: "ask_user",
        forEach: { itemsFrom: "report", as: "row", mode: "lines" },
        steps: [{ id: "step_save", action: "save_artifact", params: { name: "totals", content: "{{row}}" } }],
      },
    ],
  };
}
