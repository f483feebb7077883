// Before a host_bridge step runs, the request it makes is decided; one that needs the user's word
// becomes the pending request the run waits on. The step's params come substituted, so the user is
// asked for exactly the resource the step will touch.

import type { BridgeRequest } from "../../workspaces/bridgeAccess";
import type { MissionPhase, MissionStep, MultiWindowMissionPlan } from "../../plan/planTypes";
import type { PendingBridgeRequest } from "../../plan/runTypes";
import type { EnvironmentPort, HostAccessPort } from "./enginePorts";

export interface HostResourceQuestion {
  request: BridgeRequest;
  pending: PendingBridgeRequest;
  line: string;
}

/** The question for the user, or null when the step can go on to its handler (which decides again). */
export function hostResourceQuestion(
  deps: {
    plan: MultiWindowMissionPlan;
    runId: string;
    environments: EnvironmentPort;
    hostAccess: HostAccessPort;
    now: number;
  },
  phase: MissionPhase,
  step: MissionStep,
): HostResourceQuestion | null {
  let environmentId: string;
  try {
    const target = deps.hostAccess.resolveExecutionTarget(step, phase, deps.plan);
    if (target.kind !== "environment") return null;
    environmentId = target.environmentId;
  } catch {
    return null;
  }
  const request = deps.hostAccess.parseBridgeRequest(step.params, {
    environmentId,
    missionId: deps.runId,
    stepId: step.id,
  });
  const record = deps.environments.get(environmentId);
  if (!request || !record) return null;
  if (deps.hostAccess.decideBridgeAccess(record, request, deps.now).kind !== "requires_approval") return null;
  const { capability, resourceId, access, reason } = request;
  deps.environments.appendAudit(
    environmentId,
    "bridge_requested",
    { capability, resourceId, access, ...(reason ? { reason } : {}) },
    { missionId: deps.runId, stepId: step.id },
  );
  const why = reason ? ` — ${reason}` : "";
  return {
    request,
    pending: {
      stepId: step.id,
      environmentId,
      environmentName: record.name,
      capability,
      resourceId,
      access,
      ...(reason ? { reason } : {}),
    },
    line: `${record.name || environmentId} wants a host resource: ${capability} (${access}) on ${resourceId}${why}. Allow once / for this mission / always, or deny.`,
  };
}
