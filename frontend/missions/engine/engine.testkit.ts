// Fakes for engine tests: a scripted host dispatcher, a desktop with one tracked native window, a
// capture service answering from a table, an in-memory workspace with grants and receipts. Built on
// the real run-wait service, so fake timers drive every wait.

import { USER } from "../../desktop/dispatchGate";
import { vi } from "vitest";
import type { DesktopSession } from "../../desktop/desktopSessions";
import { chooseDispatchWindow } from "../../desktop/dispatchWindow";
import type { TrackedWindow } from "../../desktop/windowRegistry";
import * as bridgeAccess from "../../workspaces/bridgeAccess";
import type { BridgeGrant, BridgeReceipt } from "../../workspaces/bridgeAccess";
import type { EnvironmentRecord } from "../../workspaces/environmentRecord";
import type {
  JsonObject,
  MissionPhase,
  MissionStep,
  MultiWindowMissionPlan,
  OutputCapture,
  PhaseOutput,
} from "../../plan/planTypes";
import { RunWaitService } from "../../plan/runWaitService";
import type { DialogHandleResult } from "../../plan/dialogs";
import type { DispatchResult, RunTrace } from "../../plan/run";
import type { EnvironmentPort } from "./enginePorts";
import type { HostDesktop } from "./stepContext";
import type { WorkflowEngineDeps } from "./engineWiring";
import { WorkflowEngine } from "./workflowEngine";

export const NATIVE_WINDOW = "native_65568";

export function step(
  id: string,
  action: string,
  params: JsonObject = {},
  extra: Partial<MissionStep> = {},
): MissionStep {
  return { id, action, params, ...extra };
}

export function phase(id: string, steps: MissionStep[], extra: Partial<MissionPhase> = {}): MissionPhase {
  return {
    id,
    label: `Phase ${id}`,
    targetApplication: { type: "window_title", value: "Sim Browser" },
    steps,
    failurePolicy: "skip",
    ...extra,
  };
}

export function plan(phases: MissionPhase[], extra: Partial<MultiWindowMissionPlan> = {}): MultiWindowMissionPlan {
  return { id: "plan_1", goal: "Do the thing", chatId: "chat_1", phases, ...extra };
}

export function capture(storageKey: string, method = "page_text"): OutputCapture {
  return { method, format: "text", storageKey };
}

export function output(text: string, extra: Partial<PhaseOutput> = {}): PhaseOutput {
  return {
    phaseId: "p",
    extractedData: {},
    rawContent: text,
    content: text,
    confidence: 0.9,
    captureKind: "deterministic",
    ...extra,
  };
}

export interface DispatchCall {
  action: string;
  params: JsonObject;
  /** Whether the dispatch was handed a gate for its inputs. */
  gated?: true;
}

function fakeDesktop(): HostDesktop {
  const session: DesktopSession = {
    id: NATIVE_WINDOW,
    target_window_id: NATIVE_WINDOW,
    target_title: "Sim Browser",
    target_process: "simbrowser",
    started_at: 0,
    last_action_at: null,
    action_count: 0,
    state: "active",
  };
  const window: TrackedWindow = {
    window_id: NATIVE_WINDOW,
    id: NATIVE_WINDOW,
    title: "Sim Browser",
    process_name: "simbrowser",
    bounds: { x: 0, y: 0, width: 800, height: 600 },
    is_visible: true,
    is_minimized: false,
    z_index: 0,
    native_pid: 42,
  };
  return {
    executeAction: vi.fn(async () => ({ success: true, timestamp: Date.now() })),
    refreshNativeWindows: vi.fn(async () => ({ ok: true, count: 1 })),
    getNativeWindowsSnapshot: () => [window],
    getHostSessionsSync: () => [session],
    getAllSessionsSync: () => [session],
    getBestNativeSessionWindowId: () => NATIVE_WINDOW,
    getPrimaryTrackedWindowId: () => NATIVE_WINDOW,
    hasTrackedNativeSession: () => true,
    touchEnvironmentSession: vi.fn(),
    readClipboardText: vi.fn(async () => "clipboard text"),
    chooseDispatchWindow: (params, input, binding) =>
      chooseDispatchWindow(
        {
          has: (id) => id === NATIVE_WINDOW,
          getBestNativeSessionWindowId: (program = "") =>
            program === "" || program === "simbrowser" ? NATIVE_WINDOW : null,
          pickActiveTargetWindowId: (_native, program = "") =>
            program === "" || program === "simbrowser" ? NATIVE_WINDOW : null,
          programOf: (id) => (id === NATIVE_WINDOW ? "simbrowser" : ""),
        },
        params.windowId,
        input,
        binding,
      ),
  };
}

/** One workspace record in memory, with the environment service's grant and receipt operations. */
export class FakeWorkspaces implements EnvironmentPort {
  readonly records = new Map<string, EnvironmentRecord>();
  readonly receipts: BridgeReceipt[] = [];
  /** Every grant ever added. */
  readonly granted: BridgeGrant[] = [];
  readonly audit: { type: string; payload: Record<string, unknown> }[] = [];

  add(id: string, name = "Research", policy: "ask" | "deny" = "ask"): EnvironmentRecord {
    const record = {
      environmentId: id,
      name,
      state: "ready",
      bridgePolicy: { default: policy, grants: [] as BridgeGrant[] },
    } as unknown as EnvironmentRecord;
    this.records.set(id, record);
    return record;
  }
  get = (id: string) => this.records.get(id) ?? null;
  isReady = () => true;
  getSurfaces = () => [];
  findSurface = () => undefined;
  ensureStarted = async () => Promise.reject(new Error("not in tests"));
  refreshSurfaces = async () => [];
  recover = async () => Promise.reject(new Error("not in tests"));
  setBusy = () => undefined;
  appendAudit = (_id: string, type: string, payload: Record<string, unknown> = {}) => {
    this.audit.push({ type, payload });
  };
  addGrant = (id: string, grant: BridgeGrant) => {
    this.records.get(id)!.bridgePolicy.grants.push(grant);
    this.granted.push(grant);
  };
  replaceGrants = (id: string, grants: BridgeGrant[]) => {
    this.records.get(id)!.bridgePolicy.grants = grants.map((grant) => ({ ...grant }));
  };
  recordReceipt = (receipt: BridgeReceipt) => {
    this.receipts.push(receipt);
  };
  pruneMissionGrants = (missionId: string) => {
    for (const record of this.records.values())
      record.bridgePolicy.grants = bridgeAccess.pruneGrants(record.bridgePolicy.grants, missionId);
  };
}

export interface EngineKit {
  engine: WorkflowEngine;
  calls: DispatchCall[];
  /** Answers of the host dispatcher by action (default: success). */
  answers: Map<string, (params: JsonObject) => DispatchResult | Promise<DispatchResult>>;
  captures: Map<string, PhaseOutput>;
  traces: RunTrace[];
  runWaits: RunWaitService;
  desktop: HostDesktop;
  native: { isShell: () => boolean; invoke: ReturnType<typeof vi.fn> };
  dialogs: DialogHandleResult[];
  /** The log lines without their time of day. */
  lines(): string[];
  errors: unknown[];
}

export function engineKit(overrides: Partial<WorkflowEngineDeps> = {}): EngineKit {
  const calls: DispatchCall[] = [];
  const answers = new Map<string, (params: JsonObject) => DispatchResult | Promise<DispatchResult>>();
  const captures = new Map<string, PhaseOutput>();
  const traces: RunTrace[] = [];
  const dialogs: DialogHandleResult[] = [];
  const errors: unknown[] = [];
  const timers = {
    now: () => Date.now(),
    setTimeout: (callback: () => void, ms: number) => setTimeout(callback, ms),
    clearTimeout: (handle: unknown) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  };
  const runWaits = new RunWaitService(timers, { error: () => undefined });
  const desktop = fakeDesktop();
  const native = { isShell: () => false, invoke: vi.fn(async () => null) };
  const engine = new WorkflowEngine({
    desktop,
    dialogGuard: { handle: async () => dialogs.shift() ?? { outcome: "none" } },
    capture: {
      capture: async (spec) => {
        const found = captures.get(spec.storageKey);
        if (!found) throw new Error(`nothing to capture for ${spec.storageKey}`);
        return structuredClone(found);
      },
    },
    postState: { snapshotPreStep: async () => undefined, capture: async () => null },
    world: {
      findLocationByLastNativeWindowId: () => undefined,
      appendTimeline: () => undefined,
      recordActionRetry: () => undefined,
    },
    runWaits,
    settings: () => ({ automation: { visionClick: false, dialogHandling: "auto" } }),
    native,
    clock: { now: () => Date.now() },
    reportError: (_message, error) => errors.push(error),
    stepActor: () => USER,
    hostDispatch: async (action, params, actor) => {
      calls.push({
        action,
        params: structuredClone(params),
        ...(actor.kind !== "user" ? { gated: true as const } : {}),
      });
      const answer = answers.get(action);
      return answer ? answer(params) : { success: true, timestamp: Date.now() };
    },
    ...overrides,
  });
  engine.subscribeRunComplete((trace) => traces.push(trace));
  return {
    engine,
    calls,
    answers,
    captures,
    traces,
    runWaits,
    desktop,
    native,
    dialogs,
    errors,
    lines: () => engine.getState().logs.map((line) => line.replace(/^\[\d\d:\d\d:\d\d\] /, "")),
  };
}

export function failing(message: string, failureReason?: DispatchResult["failureReason"]): () => DispatchResult {
  return () => ({ success: false, timestamp: Date.now(), message, ...(failureReason ? { failureReason } : {}) });
}
