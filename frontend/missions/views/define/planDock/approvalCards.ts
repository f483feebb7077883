// The approval card for the engine's current pause: its title, text and buttons with their calls.

import type { WorkflowEngineApi } from "../../../engine/engineApi";
import type { PauseKind, WorkflowEngineState } from "../../../../plan/run";

export interface ApprovalButton {
  label: string;
  title?: string;
  run: (engine: WorkflowEngineApi) => void;
  tone?: "primary" | "danger";
}

export interface ApprovalCardModel {
  kind: PauseKind;
  title: string;
  lines: string[];
  /** The exact program text a command step would run. */
  command?: string;
  note?: string;
  buttons: ApprovalButton[];
}

export const STEP_FAILED_TEXT =
  "A step failed (ask_user policy). Fix the window or the step, then retry it; skip it; skip the phase; or cancel the mission.";
export const PHASE_GATE_TEXT = "This phase performs a consequential action and needs your approval before it runs.";
export const DIALOG_TEXT = "Deal with the dialog yourself, then Retry step — or skip the step / phase, or cancel.";
export const BRIDGE_NOTE =
  "Only this exact resource is granted. A denied request copies nothing and is written to the workspace's audit log.";

const retry: ApprovalButton = { label: "Retry step", run: (e) => e.retryFailedStep() };
const skipStepApprove: ApprovalButton = { label: "Skip step & continue", run: (e) => e.approve() };
const skipPhase: ApprovalButton = { label: "Skip phase", run: (e) => e.skipCurrentPhase() };
const cancel: ApprovalButton = { label: "Cancel", run: (e) => e.stop(), tone: "danger" };

function pauseKindOf(state: WorkflowEngineState): PauseKind {
  if (state.pauseKind) return state.pauseKind;
  if (state.pendingBridge) return "host_bridge";
  return state.approvalForFailedStep ? "step_failure" : "phase_gate";
}

/** The card for a waiting engine, or null while it does not wait. */
export function approvalCard(state: WorkflowEngineState): ApprovalCardModel | null {
  if (state.status !== "approval_needed") return null;
  const kind = pauseKindOf(state);
  switch (kind) {
    case "host_bridge": {
      const bridge = state.pendingBridge;
      if (!bridge) return null;
      return {
        kind,
        title: `${bridge.environmentName} needs a host resource`,
        lines: [
          ...(bridge.reason ? [bridge.reason] : []),
          `Resource: ${bridge.resourceId}`,
          `Requested access: ${bridge.capability.replace(/_/g, " ")} (${bridge.access})`,
        ],
        note: BRIDGE_NOTE,
        buttons: [
          { label: "Allow once", run: (e) => e.approve({ bridgeDuration: "once" }), tone: "primary" },
          { label: "Allow for this mission", run: (e) => e.approve({ bridgeDuration: "mission" }) },
          {
            label: "Always allow",
            title: "Revocable any time from the workspace's Details → Host access",
            run: (e) => e.approve({ bridgeDuration: "persistent" }),
          },
          { label: "Deny", run: (e) => e.denyBridge(), tone: "danger" },
        ],
      };
    }
    case "shell_command": {
      const command = state.pendingCommand;
      return {
        kind,
        title: "Run this command?",
        lines: command ? [`Step ${command.stepId} · ${command.action}`] : [],
        command: command?.command ?? "",
        buttons: [
          { label: "Run command", run: (e) => e.approve(), tone: "primary" },
          { label: "Skip step", run: (e) => e.skipFailedStepAndContinue() },
          cancel,
        ],
      };
    }
    case "dialog": {
      const dialog = state.pendingDialog;
      const lines = dialog
        ? [
            dialog.title,
            dialog.kind === "in_window" ? "in-window modal" : dialog.kind,
            ...(dialog.note ? [dialog.note] : []),
            `Visible controls: ${dialog.controls.join(", ")}`,
          ]
        : [];
      return {
        kind,
        title: "A dialog is in the way",
        lines: [...lines, DIALOG_TEXT],
        buttons: [retry, skipStepApprove, skipPhase, cancel],
      };
    }
    case "step_failure":
    case "credential_takeover":
      return {
        kind,
        title: "Approval Required",
        lines: [STEP_FAILED_TEXT],
        buttons: [retry, skipStepApprove, skipPhase, cancel],
      };
    case "phase_gate":
      return {
        kind,
        title: "Approval Required",
        lines: [PHASE_GATE_TEXT],
        buttons: [{ label: "Approve & run phase", run: (e) => e.approve(), tone: "primary" }, cancel],
      };
  }
}
