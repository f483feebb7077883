// What a paused run waits for, as agents read it: the kind, why, the flagged steps of the phase
// about to start, and whether the asking agent may approve it itself. Host access, dialogs,
// commands and credentials stay with the human whoever started the run.

import type { WorkflowEngineState } from "../../plan/run";
import { agentKey, type AgentSession } from "../agentSessions";
import { planFindings, type StepFinding } from "./planFindings";

export type PendingKind =
  "host_bridge" | "shell_command" | "credential_takeover" | "dialog" | "failed_step" | "phase_start";

export interface PendingApproval {
  kind: PendingKind;
  reason: string;
  consequentialSteps: StepFinding[];
  agentMayApprove: boolean;
}

const HUMAN_ONLY: ReadonlySet<PendingKind> = new Set(["host_bridge", "shell_command", "credential_takeover", "dialog"]);

export function isHumanOnly(kind: PendingKind): boolean {
  return HUMAN_ONLY.has(kind);
}

function kindAndReason(state: WorkflowEngineState): { kind: PendingKind; reason: string } {
  if (state.pendingBridge || state.pauseKind === "host_bridge")
    return { kind: "host_bridge", reason: "A Private Workspace asked for host access — only the human can decide." };
  if (state.pauseKind === "shell_command")
    return { kind: "shell_command", reason: "A command step waits for the human to approve its exact command." };
  if (state.pauseKind === "credential_takeover")
    return { kind: "credential_takeover", reason: "A step waits for the human to type a credential." };
  if (state.pendingDialog || state.pauseKind === "dialog")
    return { kind: "dialog", reason: `A dialog ("${state.pendingDialog?.title ?? ""}") needs the human.` };
  if (state.approvalForFailedStep || state.pauseKind === "step_failure")
    return {
      kind: "failed_step",
      reason: "A step failed under the ask_user policy: approve = continue past it, retry = try it again.",
    };
  return { kind: "phase_start", reason: "The next phase requires approval before it runs." };
}

export interface RunOwnership {
  /** The agent that started the engine's current plan, if one did. */
  startedBy: string | undefined;
}

/**
 * The description of the engine's pause, or null when it is not waiting for approval. Only an
 * autonomous session may approve, only on a run it started itself, only a phase start or failed
 * step, and only with nothing flagged.
 */
export function pendingApproval(
  state: WorkflowEngineState,
  owner: RunOwnership,
  session?: Pick<AgentSession, "name" | "tier">,
): PendingApproval | null {
  if (state.status !== "approval_needed") return null;
  const { kind, reason } = kindAndReason(state);
  const phase = state.plan?.phases[state.currentPhaseIndex];
  const consequentialSteps =
    kind === "phase_start" && phase
      ? planFindings({ phases: [phase] }, "autonomous").map((f) => ({ ...f, phaseIndex: state.currentPhaseIndex }))
      : [];
  const startedByCaller =
    session !== undefined && owner.startedBy !== undefined && agentKey(owner.startedBy) === agentKey(session.name);
  const agentMayApprove =
    session?.tier === "autonomous" &&
    startedByCaller &&
    (kind === "phase_start" || kind === "failed_step") &&
    consequentialSteps.length === 0;
  return { kind, reason, consequentialSteps, agentMayApprove };
}
