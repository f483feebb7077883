// The plan a scheduled run hands the engine: a copy of the snapshot under its own id, marked with
// where it came from, its window ids moved to the windows readiness found for them this time.

import type { JsonObject, MultiWindowMissionPlan } from "../../plan/planTypes";
import type { ReadinessManifestLike, ScheduledMissionJob } from "./scheduleJob";

export function childPlanId(job: Pick<ScheduledMissionJob, "schedule_id">, startedAt: number): string {
  return `scheduled_${job.schedule_id}_${startedAt}`;
}

/** The schedule a plan was built from, when it is a scheduled run's. */
export function scheduleIdOfPlan(plan: Pick<MultiWindowMissionPlan, "metadata">): string | undefined {
  const schedule = plan.metadata?.schedule;
  const id =
    typeof schedule === "object" && schedule !== null ? (schedule as JsonObject).scheduled_from_schedule_id : undefined;
  return typeof id === "string" && id !== "" ? id : undefined;
}

export function buildChildPlan(
  job: ScheduledMissionJob,
  source: MultiWindowMissionPlan,
  startedAt: number,
  manual: boolean,
  resolutions: ReadonlyMap<string, string>,
): MultiWindowMissionPlan {
  const plan = structuredClone(source);
  plan.id = childPlanId(job, startedAt);
  plan.chatId = plan.chatId || "scheduled-mission";
  const environmentId = job.environment_policy?.environment_id;
  if (environmentId && !plan.defaultExecutionTarget)
    plan.defaultExecutionTarget = { kind: "environment", environmentId };
  const schedule: JsonObject = {
    scheduled_from_schedule_id: job.schedule_id,
    scheduled_source_history_id: job.source_history_id,
    scheduled_source_plan_id: job.source_plan_id,
    scheduled_occurrence_at: startedAt,
    scheduled_manual_run: manual,
  };
  plan.metadata = { ...(plan.metadata ?? {}), schedule };
  remapWindows(plan, job.snapshot_payload.window_readiness_manifest, resolutions);
  return plan;
}

/**
 * Every step naming a requirement's original window (by id or as "native_<handle>") gets the
 * window the requirement resolved to: this run's resolution, else the one it resolved to last.
 */
function remapWindows(
  plan: MultiWindowMissionPlan,
  manifest: ReadinessManifestLike | undefined,
  resolutions: ReadonlyMap<string, string>,
): void {
  const moves = new Map<string, string>();
  for (const requirement of manifest?.requirements ?? []) {
    const target = resolutions.get(requirement.requirement_id) ?? requirement.last_resolved_window_id;
    if (!target) continue;
    if (requirement.original_window_id) moves.set(requirement.original_window_id, target);
    if (requirement.original_native_hwnd) moves.set(`native_${requirement.original_native_hwnd}`, target);
  }
  if (moves.size === 0) return;
  for (const phase of plan.phases)
    for (const step of phase.steps) {
      const windowId = step.params?.windowId;
      if (typeof windowId === "string" && moves.has(windowId)) step.params.windowId = moves.get(windowId)!;
    }
}
