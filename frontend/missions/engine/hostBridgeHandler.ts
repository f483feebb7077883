// host_bridge: a workspace mission asks for one host resource. The request is decided against the
// workspace's grants (the user was asked before the step, when it needed approval), the operation
// runs under the allowing grant, and every decision and operation leaves a receipt.

import { grantMatches, type BridgeDecision } from "../../workspaces/bridgeAccess";
import type { MissionStep } from "../../plan/planTypes";
import type { StepOutcome } from "../../plan/runTypes";
import { runBridgeOperation } from "./bridgeOperations";
import { errorMessage } from "./stepDispatchError";
import { policyFailure, targetOf, type StepContext } from "./stepContext";

const WINDOW_CAPABILITIES = new Set(["host_window_control", "host_window_read"]);

export async function hostBridgeHandler(context: StepContext, step: MissionStep): Promise<StepOutcome> {
  const { services, hooks } = context;
  const refuse = (message: string) => {
    context.log(`  → ${message}`);
    return policyFailure(message);
  };
  const target = targetOf(context, step);
  if (target.kind !== "environment") return refuse("host_bridge is only meaningful for a Private Workspace step.");
  const { environmentId } = target;
  const record = services.environments.get(environmentId);
  const request = services.hostAccess.parseBridgeRequest(step.params, {
    environmentId,
    missionId: context.runId,
    stepId: step.id,
  });
  if (!record || !request) return refuse("environment_bridge_denied: malformed host_bridge request.");
  const stored = hooks.bridgeDecision(step.id);
  if (stored?.kind === "denied")
    return refuse(`environment_bridge_denied: the user denied ${request.capability} on ${request.resourceId}.`);
  let decision: BridgeDecision = services.hostAccess.decideBridgeAccess(record, request);
  // A grant the user gave that the workspace record could not keep still counts for this run.
  if (decision.kind !== "allowed" && stored?.kind === "granted" && grantMatches(stored.grant, request))
    decision = { kind: "allowed", grant: stored.grant };
  if (decision.kind !== "allowed") {
    services.environments.recordReceipt(services.hostAccess.createReceipt(request, "", "request", "denied"));
    return refuse(decision.reason);
  }
  const grant = decision.grant;
  let success = false;
  let message: string;
  let artifactRefs: string[] | undefined;
  try {
    const result = await runBridgeOperation(context, step, request, decision);
    ({ success, message, artifactRefs } = result);
  } catch (error) {
    message = `bridge failed: ${errorMessage(error)}`;
  }
  if (hooks.isStale()) return { success: false, attempts: 1, failureReason: "execution", lastMessage: message };
  const receipt = services.hostAccess.createReceipt(
    request,
    grant.grantId,
    request.capability,
    success ? "completed" : "failed",
    artifactRefs,
  );
  services.environments.recordReceipt(receipt);
  // A window grant is what the later host steps use; they spend a "once" grant themselves.
  if (!WINDOW_CAPABILITIES.has(request.capability)) {
    const current = services.environments.get(environmentId)?.bridgePolicy.grants ?? record.bridgePolicy.grants;
    services.environments.replaceGrants(environmentId, services.hostAccess.consumeGrant(current, grant.grantId));
  }
  hooks.recordExecution(step.id, {
    scope: "environment",
    environmentId,
    driverId: "host-bridge",
    bridgeReceiptId: receipt.receiptId,
  });
  context.log(`  → ${message}`);
  return { success, attempts: 1, failureReason: "execution", lastMessage: message };
}
