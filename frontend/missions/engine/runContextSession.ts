// A workspace mission's run context: begun before the first step so captures land in the
// workspace, finished once when the run ends or is stopped.

import { artifactStem } from "../artifacts/artifactNames";
import type { MultiWindowMissionPlan } from "../../plan/planTypes";
import type { RunContextPort } from "./enginePorts";
import { errorMessage } from "./stepDispatchError";

/** The workspace whose context was begun, or null. */
export async function beginRunContext(
  runContext: RunContextPort,
  plan: MultiWindowMissionPlan,
  run: { runId: string; goal: string },
  log: (message: string) => void,
): Promise<string | null> {
  const target = plan.defaultExecutionTarget;
  if (target?.kind !== "environment" || !target.environmentId || !run.runId) return null;
  try {
    const keys = await runContext.hydrate(target.environmentId);
    await runContext.beginRun(target.environmentId, { missionId: run.runId, planId: plan.id, goal: run.goal });
    const stem = artifactStem(run.runId);
    const folder = stem === "artifact" ? "run" : stem;
    log(
      `Workspace context ready — ${keys} saved key(s) available as {{workspace.<key>}}; this run's captures are saved under files/context/${folder}/.`,
    );
    return target.environmentId;
  } catch (error) {
    log(`Workspace context unavailable for this run: ${errorMessage(error)}`);
    return null;
  }
}

export async function finishRunContext(
  runContext: RunContextPort,
  workspace: string,
  runId: string,
  outcome: string,
  log: (message: string) => void,
): Promise<void> {
  try {
    const summary = await runContext.finishRun(workspace, runId, outcome);
    if (summary)
      log(
        `Workspace context saved — ${summary.entries} capture(s), ${summary.artifacts} artifact(s), ${summary.downloads} new download(s) → ${summary.manifestPath}`,
      );
  } catch {
    // the run's files stay as written
  }
}
