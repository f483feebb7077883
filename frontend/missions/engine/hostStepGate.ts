// In a mission that runs in a Private Workspace, the user's own desktop is reached only under a
// grant: input needs host_window_control on the window, reading the screen host_window_read,
// reading the clipboard clipboard_import. Programs never run from such a mission.

import { INPUT_ACTIONS, canonicalStepAction, isCommandStep } from "../../plan/actionVocabulary";
import type { MissionStep, MultiWindowMissionPlan, OutputCapture } from "../../plan/planTypes";
import type { StepOutcome } from "../../plan/runTypes";
import type { AccessLevel, HostAccessCapability } from "../../workspaces/bridgeAccess";
import type { EnvironmentPort, HostAccessPort } from "./enginePorts";
import { planWorkspaceId, policyFailure } from "./stepContext";

export interface HostGateDeps {
  plan: MultiWindowMissionPlan;
  runId: string;
  environments: EnvironmentPort;
  hostAccess: HostAccessPort;
  log(message: string): void;
}

export interface HostNeed {
  capability: HostAccessCapability;
  access: AccessLevel;
}

const CONTROL: HostNeed = { capability: "host_window_control", access: "control" };
const READ: HostNeed = { capability: "host_window_read", access: "read" };
const CLIPBOARD: HostNeed = { capability: "clipboard_import", access: "read" };
const WINDOW_ACTIONS = new Set(["navigate", "focus"]);
const CLIPBOARD_METHODS = new Set(["clipboard", "selection_copy"]);

/** What reading a capture of this method takes from the host. */
export function hostNeedOfCapture(capture: Pick<OutputCapture, "method">): HostNeed {
  return CLIPBOARD_METHODS.has(String(capture.method)) ? CLIPBOARD : READ;
}

/** Every host grant a host-targeted step needs: its action, its wait, its capture, its verification. */
export function hostNeedsOfStep(step: MissionStep): HostNeed[] {
  const action = canonicalStepAction(step.action);
  const needs: HostNeed[] = [];
  if (INPUT_ACTIONS.has(action) || WINDOW_ACTIONS.has(action)) needs.push(CONTROL);
  if (action === "wait_for") needs.push(READ);
  if (step.outputCapture) needs.push(hostNeedOfCapture(step.outputCapture));
  else if (step.verify) needs.push(READ);
  return needs.filter((need, index) => needs.findIndex((n) => n.capability === need.capability) === index);
}

export function hostResourceOf(windowId: unknown): string {
  return typeof windowId === "string" && windowId.trim() !== "" ? windowId.trim() : "host";
}

export const WORKSPACE_SHELL_DENIED =
  "environment_shell_denied: shell/exec/code run on the host and are not permitted for a Private Workspace step. Use a host-targeted step with an approved bridge.";

export function commandRefusedInWorkspacePlan(stepId: string): string {
  return `environment_shell_denied: ${stepId} runs a command in a Private Workspace mission; shell, exec and code are not permitted there.`;
}

/**
 * Null when the plan is not workspace-scoped or the grant exists (a "once" grant is spent here);
 * else the refusal, already logged.
 */
export function checkHostGrant(
  deps: HostGateDeps,
  subject: { stepId: string; action: string; windowId: unknown },
  need: HostNeed,
): string | null {
  const environmentId = planWorkspaceId(deps.plan);
  if (environmentId === undefined) return null;
  const refuse = (message: string) => {
    deps.log(`  → ${message}`);
    return message;
  };
  const record = deps.environments.get(environmentId);
  if (!record) return refuse(`environment_not_found: ${environmentId}`);
  const resourceId = hostResourceOf(subject.windowId);
  const decision = deps.hostAccess.decideBridgeAccess(record, {
    environmentId,
    missionId: deps.runId,
    stepId: subject.stepId,
    capability: need.capability,
    resourceId,
    access: need.access,
  });
  if (decision.kind !== "allowed") {
    const where = resourceId === "host" ? "a host window" : resourceId;
    return refuse(
      `environment_bridge_denied: host step ${subject.stepId} (${subject.action} on ${where}) has no approved ${need.capability} grant. Add a host_bridge step first.`,
    );
  }
  if (decision.grant.duration === "once")
    deps.environments.replaceGrants(
      environmentId,
      deps.hostAccess.consumeGrant(record.bridgePolicy.grants, decision.grant.grantId),
    );
  return null;
}

/** The gate for one step about to be dispatched on the host (or, for commands, anywhere). */
export function hostStepGate(deps: HostGateDeps, step: MissionStep, hostTargeted: boolean): StepOutcome | null {
  const refuse = (message: string) => {
    deps.log(`  → ${message}`);
    return policyFailure(message);
  };
  const command = isCommandStep(step.action, step.params);
  // Refused before the user is asked to approve a command that could not run anyway.
  if (command && !hostTargeted) {
    deps.log(`Refused ${step.action} in Private Workspace scope (environment_shell_denied).`);
    return refuse(WORKSPACE_SHELL_DENIED);
  }
  if (planWorkspaceId(deps.plan) === undefined) return null;
  if (command) return refuse(commandRefusedInWorkspacePlan(step.id));
  if (!hostTargeted) return null;
  for (const need of hostNeedsOfStep(step)) {
    const refusal = checkHostGrant(
      deps,
      { stepId: step.id, action: step.action, windowId: step.params.windowId },
      need,
    );
    if (refusal) return policyFailure(refusal);
  }
  return null;
}
