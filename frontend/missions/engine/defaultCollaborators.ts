// The engine's collaborators when nothing else is installed: every host step goes to the host
// dispatcher (a workspace step finds no workspace), plans need no preparation, and artifacts are kept in an in-memory index only.

import { effectiveExecutionTarget } from "../../plan/executionTarget";
import { artifactFileName } from "../artifacts/artifactNames";
import type { ArtifactSink, NamedArtifactRequest, PlanPreparation, StepRouter } from "./engineDeps";

export const hostOnlyRouter: StepRouter = {
  async executeStep(step, context) {
    const target = effectiveExecutionTarget(context.plan, context.phase, step);
    if (target.kind === "environment")
      return {
        success: false,
        timestamp: Date.now(),
        failureReason: "resolution",
        message: `environment_not_found: ${target.environmentId}`,
        execution: { scope: "environment", environmentId: target.environmentId },
      };
    const result = await context.hostDispatch(step.action, step.params);
    return { ...result, execution: { scope: "host", driverId: "windows-native" } };
  },
  resetRepairBudget() {},
};

export const noPreparation: PlanPreparation = {
  prepareWorkspaces: async () => ({ ok: true, environments: [], rebound: 0 }),
  prepareWindowIds: async () => undefined,
};

/** Keeps the names it would have written; writes nothing. */
export class IndexOnlyArtifactSink implements ArtifactSink {
  readonly named: (NamedArtifactRequest & { fileName: string })[] = [];

  async saveArtifactFromPhase(): Promise<void> {}

  async saveNamedArtifact(request: NamedArtifactRequest) {
    const fileName = artifactFileName(request.storageKey, request.content);
    this.named.push({ ...request, fileName });
    return { path: null, fileName };
  }
}
