// The engine's step entry: picks the handler of one step (host-bridge requests, waits for a state,
// deliverables, workspace files, or an ordinary action with retries) after the gates that keep a
// step from running where it must not.

import { canonicalStepAction } from "../../plan/actionVocabulary";
import type { MissionStep } from "../../plan/planTypes";
import type { StepOutcome } from "../../plan/run";
import { commandGate } from "./commandApproval";
import { dispatchWithRetries } from "./dispatchWithRetries";
import { hostBridgeHandler } from "./hostBridgeHandler";
import { hostStepGate } from "./hostStepGate";
import { saveArtifactHandler } from "./saveArtifactHandler";
import { executionFailure, targetOf, type StepContext } from "./stepContext";
import { WORKSPACE_FILE_ACTIONS, workspaceFileHandler } from "./workspaceFileHandler";

export const CREDENTIAL_TAKEOVER_REFUSED =
  "credential-takeover step must be driven manually; refusing to auto-dispatch.";

export async function attemptStep(context: StepContext, step: MissionStep): Promise<StepOutcome> {
  const action = canonicalStepAction(step.action);
  const hostTargeted = targetOf(context, step).kind === "host";
  if (action === "host_bridge") return hostBridgeHandler(context, step);
  const refused = hostStepGate(
    {
      plan: context.plan,
      runId: context.runId,
      environments: context.services.environments,
      hostAccess: context.services.hostAccess,
      log: context.log,
    },
    step,
    hostTargeted,
  );
  if (refused) return refused;
  if (action === "wait_for" && hostTargeted)
    return context.services.verification.waitFor(context.hooks.verificationHost(context.phase), context.phase, step);
  if (step.params.credentialTakeover === true || context.services.secrets.needsTakeover(context.plan.id, step))
    return executionFailure(CREDENTIAL_TAKEOVER_REFUSED);
  if (action === "save_artifact") return saveArtifactHandler(context, step);
  if (WORKSPACE_FILE_ACTIONS.has(action)) return workspaceFileHandler(context, step);
  const paused = commandGate(context, step);
  if (paused) return paused;
  return dispatchWithRetries(context, step);
}
