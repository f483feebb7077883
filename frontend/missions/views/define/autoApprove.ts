// Auto-approve: with the toggle on, an approval pause of the engine passes by itself after a
// short wait, except pauses that must wait for a person.

import type { TimerApi } from "../../../common/clock";

export const AUTO_APPROVE_STORAGE_KEY = "corvanthe_halyx_auto_approve_missions_v1";
export const AUTO_APPROVE_DELAY_MS = 250;

/** The parts of the workflow engine's state that the decision reads. */
export interface ApprovalState {
  status: string;
  currentPhaseIndex: number;
  currentStepIndex: number;
  approvalForFailedStep?: boolean;
  pendingBridge?: unknown;
  /** The kind of the current pause, where the engine names it. */
  pauseKind?: string;
  plan?: { phases?: { steps?: { params?: Record<string, unknown> }[] }[] } | null;
}

export interface ApprovalEngine {
  getState(): ApprovalState;
  approve(): void;
}

export function readAutoApprove(storage: () => Storage | undefined): boolean {
  try {
    return storage()?.getItem(AUTO_APPROVE_STORAGE_KEY) === "true";
  } catch {
    return false;
  }
}

export function writeAutoApprove(storage: () => Storage | undefined, on: boolean): void {
  try {
    storage()?.setItem(AUTO_APPROVE_STORAGE_KEY, on ? "true" : "false");
  } catch {
    // the toggle then lasts for this page only
  }
}

/** The user types a credential into the window by hand in this pause; passing it would fail the step. */
export function isCredentialTakeoverPause(state: ApprovalState): boolean {
  if (state.pauseKind !== undefined) return state.pauseKind === "credential_takeover";
  if (!state.approvalForFailedStep) return false;
  const step = state.plan?.phases?.[state.currentPhaseIndex]?.steps?.[state.currentStepIndex];
  return step?.params?.credentialTakeover === true;
}

/** Pauses that only a person may pass: a command about to run, a host resource a workspace asks for. */
const PERSONAL_PAUSES: ReadonlySet<string> = new Set(["shell_command", "host_bridge"]);

export const AUTO_APPROVE_DESCRIPTION =
  "Automatically approve mission approval gates and ask_user failure prompts while this is enabled.";
/** Shown on its own line under the toggle: the pauses the toggle never passes. */
export const AUTO_APPROVE_PERSONAL_NOTE = "Commands and host access always wait for you.";

export function shouldAutoApprove(state: ApprovalState, isAgentRun: () => boolean): boolean {
  if (state.status !== "approval_needed") return false;
  if (state.pendingBridge) return false;
  if (state.pauseKind !== undefined && PERSONAL_PAUSES.has(state.pauseKind)) return false;
  if (isCredentialTakeoverPause(state)) return false;
  return !isAgentRun();
}

/** What restarts the wait: any change of these. */
export function approvalWatchKey(state: ApprovalState): string {
  return JSON.stringify([
    state.status,
    state.currentPhaseIndex,
    state.currentStepIndex,
    !!state.approvalForFailedStep,
    state.pendingBridge ?? null,
    state.pauseKind ?? null,
  ]);
}

/**
 * Watches engine states: each state whose watch key differs from the last one restarts the wait;
 * after the wait the engine's current state is read again and approved when it still qualifies.
 */
export class AutoApprover {
  private timer: unknown = null;
  private lastKey: string | null = null;
  private enabled = false;

  constructor(
    private readonly engine: ApprovalEngine,
    private readonly isAgentRun: () => boolean,
    private readonly timers: TimerApi,
  ) {}

  setEnabled(on: boolean): void {
    this.enabled = on;
    this.lastKey = null;
    this.observe(this.engine.getState());
  }

  observe(state: ApprovalState): void {
    const key = approvalWatchKey(state);
    if (key === this.lastKey) return;
    this.lastKey = key;
    this.cancel();
    if (!this.enabled || !shouldAutoApprove(state, this.isAgentRun)) return;
    this.timer = this.timers.setTimeout(() => {
      this.timer = null;
      if (this.enabled && shouldAutoApprove(this.engine.getState(), this.isAgentRun)) this.engine.approve();
    }, AUTO_APPROVE_DELAY_MS);
  }

  dispose(): void {
    this.cancel();
  }

  private cancel(): void {
    if (this.timer !== null) this.timers.clearTimeout(this.timer);
    this.timer = null;
  }
}
