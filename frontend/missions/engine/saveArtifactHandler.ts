// save_artifact: a deliverable composed from earlier captures, filed under the plan's artifacts.

import type { MissionStep } from "../../plan/planTypes";
import type { StepOutcome } from "../../plan/runTypes";
import type { ArtifactOrigin } from "./engineDeps";
import { errorMessage } from "./stepDispatchError";
import { contentParam, executionFailure, succeeded, trimmedText, workspaceIdOf, type StepContext } from "./stepContext";

export const SAVE_ARTIFACT_EMPTY =
  "save_artifact: nothing to write (params.content was empty — an unresolved {{template}} usually means the source capture produced no data).";

export async function saveArtifactHandler(context: StepContext, step: MissionStep): Promise<StepOutcome> {
  const { params } = step;
  const name = trimmedText(params.name) || trimmedText(params.storageKey) || step.id;
  const content = contentParam(params);
  const fail = (message: string) => {
    context.log(`  → ${message}`);
    return executionFailure(message);
  };
  if (content.trim() === "") return fail(SAVE_ARTIFACT_EMPTY);
  const environmentId = workspaceIdOf(context, step);
  const origin: ArtifactOrigin = environmentId
    ? { scope: "environment", environmentId, driverId: "cdp-browser" }
    : { scope: "host", driverId: "windows-native" };
  try {
    const saved = await context.services.artifacts.saveNamedArtifact({
      workflowId: context.plan.id || "adhoc",
      phaseId: context.phase.id,
      storageKey: name,
      content,
      sourceApplication: context.phase.targetApplication?.value,
      origin,
    });
    let message = saved.path !== null ? `saved ${saved.path}` : `saved "${name}" (index only — no filesystem)`;
    if (environmentId) {
      const copy = await context.services.runContext
        .recordArtifact(environmentId, context.runId, saved.fileName, content, {
          planId: context.plan.id,
          phaseId: context.phase.id,
          stepId: step.id,
          source: "artifact",
        })
        .catch(() => null);
      if (copy) message += `; copied to workspace ${copy.relativePath}`;
    }
    context.log(`Artifact ${message} (${content.length} chars)`);
    return succeeded(message);
  } catch (error) {
    return fail(`save_artifact failed: ${errorMessage(error)}`);
  }
}
