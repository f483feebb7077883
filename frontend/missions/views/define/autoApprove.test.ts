import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { browserTimers } from "../../../common/clock";
import { MemoryStorage } from "../../../testing/fakeNative";
import {
  AUTO_APPROVE_STORAGE_KEY,
  type ApprovalState,
  AutoApprover,
  readAutoApprove,
  writeAutoApprove,
} from "./autoApprove";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("auto-approve", () => {
  const gate: ApprovalState = { status: "approval_needed", currentPhaseIndex: 1, currentStepIndex: 0 };

  function harness(initial: ApprovalState, agentRun = false) {
    let state = initial;
    const approve = vi.fn();
    const approver = new AutoApprover({ getState: () => state, approve }, () => agentRun, browserTimers);
    const set = (next: ApprovalState) => {
      state = next;
      approver.observe(next);
    };
    return { approver, approve, set };
  }

  it("approves a phase gate 250 ms after it appears, once", () => {
    const { approver, approve } = harness(gate);
    approver.setEnabled(true);
    vi.advanceTimersByTime(249);
    expect(approve).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(approve).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(1000);
    expect(approve).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["the step index", { ...gate, currentStepIndex: 1 }],
    ["the phase index", { ...gate, currentPhaseIndex: 2 }],
    ["the failed-step flag", { ...gate, approvalForFailedStep: true }],
  ])("restarts the wait when %s changes", (_name, next) => {
    const { approver, approve, set } = harness(gate);
    approver.setEnabled(true);
    vi.advanceTimersByTime(200);
    set(next);
    vi.advanceTimersByTime(200);
    expect(approve).not.toHaveBeenCalled();
    vi.advanceTimersByTime(50);
    expect(approve).toHaveBeenCalledTimes(1);
  });

  it("does not approve when the state left approval before the wait ended", () => {
    const { approver, approve, set } = harness(gate);
    approver.setEnabled(true);
    vi.advanceTimersByTime(100);
    set({ ...gate, status: "running" });
    vi.advanceTimersByTime(500);
    expect(approve).not.toHaveBeenCalled();
  });

  const takeoverPlan = { phases: [{ steps: [{ params: {} }] }, { steps: [{ params: { credentialTakeover: true } }] }] };
  it.each([
    ["a host-bridge approval", { ...gate, pendingBridge: { stepId: "s1" } }, false],
    ["a command awaiting approval", { ...gate, pauseKind: "shell_command" }, false],
    ["a host-bridge pause named by the engine", { ...gate, pauseKind: "host_bridge" }, false],
    ["an agent's run", gate, true],
    [
      "a credential takeover named by the engine",
      { ...gate, approvalForFailedStep: true, pauseKind: "credential_takeover" },
      false,
    ],
    ["a credential-takeover step of the plan", { ...gate, approvalForFailedStep: true, plan: takeoverPlan }, false],
    ["a command awaiting the user", { ...gate, approvalForFailedStep: true, pauseKind: "shell_command" }, false],
    ["the toggle off", gate, false],
  ])("never approves %s", (name, state, agentRun) => {
    const { approver, approve } = harness(state, agentRun);
    approver.setEnabled(name !== "the toggle off");
    vi.advanceTimersByTime(5000);
    expect(approve).not.toHaveBeenCalled();
  });

  it("passes a phase gate the engine names", () => {
    const { approver, approve } = harness({ ...gate, pauseKind: "phase_gate" });
    approver.setEnabled(true);
    vi.advanceTimersByTime(250);
    expect(approve).toHaveBeenCalledTimes(1);
  });

  it("passes a failed step that is not a takeover", () => {
    const { approver, approve } = harness({
      ...gate,
      approvalForFailedStep: true,
      plan: { phases: [{}, { steps: [{ params: {} }] }] },
    });
    approver.setEnabled(true);
    vi.advanceTimersByTime(250);
    expect(approve).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["true", true],
    ["false", false],
    ["yes", false],
    [null, false],
  ])("reads the stored toggle %j as %s", (stored, expected) => {
    const storage = new MemoryStorage();
    if (stored !== null) storage.setItem(AUTO_APPROVE_STORAGE_KEY, stored);
    expect(readAutoApprove(() => storage)).toBe(expected);
  });

  it("treats unreadable storage as off and ignores write failures", () => {
    const storage = new MemoryStorage();
    storage.failReads = true;
    storage.failWrites = true;
    expect(readAutoApprove(() => storage)).toBe(false);
    expect(() => writeAutoApprove(() => storage, true)).not.toThrow();
  });
});
