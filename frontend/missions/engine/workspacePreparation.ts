// Before a run: every Private Workspace the plan names is started and its steps are bound to a
// live page of that workspace, so the first step never meets a stopped browser or a page id from
// an earlier run. Together with the window-id preparation this is the engine's plan preparation.

import { startFailureMessage } from "../../workspaces/environmentErrors";
import { errorText } from "../../common/errorText";
import { canonicalStepAction } from "../../plan/actionVocabulary";
import type { MultiWindowMissionPlan } from "../../plan/planTypes";
import type { PlanPreparation, WorkspacePreparationResult } from "./engineDeps";
import { type WindowIdPreparationDeps, runWindowIds } from "./windowIdPreparation";
import { collectEnvironmentIds, parseSurfaceId, type resolveExecutionTarget } from "../../workspaces/bridgeAccess";
import type { WorkspaceSurface } from "../../workspaces/environmentDrivers";
import type { HalyxEnvironmentService } from "../../workspaces/environmentService";

export interface WorkspacePreparationDeps {
  environments: Pick<HalyxEnvironmentService, "get" | "ensureStarted" | "refreshSurfaces">;
  resolveTarget: typeof resolveExecutionTarget;
}

/** Steps that act on no page, so their window id is theirs to keep. */
const PAGELESS_ACTIONS = new Set([
  "wait",
  "save_artifact",
  "host_bridge",
  "write_workspace_file",
  "read_workspace_file",
  "list_workspace_files",
]);

/** Whether the id names one of the workspace's pages, by page id of that workspace or native window. */
function namesOwnPage(windowId: string, environmentId: string, pages: WorkspaceSurface[]): boolean {
  if (parseSurfaceId(windowId)?.environmentId === environmentId) return true;
  return pages.some((page) => page.nativeWindowId !== undefined && page.nativeWindowId === windowId);
}

export async function prepareWorkspaces(
  plan: MultiWindowMissionPlan,
  deps: WorkspacePreparationDeps,
  log: (message: string) => void,
): Promise<WorkspacePreparationResult> {
  const environments = collectEnvironmentIds(plan);
  const pagesOf = new Map<string, WorkspaceSurface[]>();
  const failed = (error: string): WorkspacePreparationResult => ({ ok: false, environments, rebound: 0, error });

  for (const id of environments) {
    const record = deps.environments.get(id);
    if (!record)
      return failed(
        `environment_not_found: the plan targets a Private Workspace (${id}) that no longer exists. Pick a workspace in the left panel or switch to My Desktop and recompile.`,
      );
    log(`Preparing Private Workspace "${record.name}"…`);
    let pages: WorkspaceSurface[];
    try {
      const session = await deps.environments.ensureStarted(id);
      pages = session.surfaces.length > 0 ? session.surfaces : await deps.environments.refreshSurfaces(id);
    } catch (error) {
      return failed(startFailureMessage(errorText(error)));
    }
    pagesOf.set(id, pages);
    log(`Workspace "${record.name}" ready — ${pages.length} page(s), primary: ${pages[0]?.title || "n/a"}.`);
  }

  let rebound = 0;
  for (const phase of plan.phases) {
    for (const step of phase.steps) {
      let target;
      try {
        target = deps.resolveTarget(step, phase, plan);
      } catch (error) {
        return { ...failed(errorText(error)), rebound };
      }
      if (target.kind !== "environment") continue;
      const id = target.environmentId;
      const pages = pagesOf.get(id) ?? [];
      if (pages.length === 0)
        return { ...failed(`environment_surface_missing: workspace ${id} has no page to act on.`), rebound };
      if (PAGELESS_ACTIONS.has(canonicalStepAction(step.action))) continue;
      const old = typeof step.params.windowId === "string" ? step.params.windowId : "";
      if (old !== "" && namesOwnPage(old, id, pages)) continue;
      const primary = pages[0].surfaceId;
      step.params.windowId = primary;
      rebound += 1;
      if (old !== "") log(`Rebound step ${step.id} from ${old} → ${primary} (inside the same workspace).`);
    }
  }
  return { ok: true, environments, rebound };
}

export type PlanPreparationDeps = WorkspacePreparationDeps & WindowIdPreparationDeps;

export function createPlanPreparation(deps: PlanPreparationDeps): PlanPreparation {
  return {
    prepareWorkspaces: (plan, log) => prepareWorkspaces(plan, deps, log),
    prepareWindowIds: (plan, log) => runWindowIds(plan, deps, log),
  };
}
