// Running one schedule, for a tick or by hand: the refusals, the workspace and window preparation,
// the optional recompile, the child plan's start and the bookkeeping after it.

import { errorText } from "../../common/errorText";
import { macroRecordingToMissionPlan, type MacroPlanOptions } from "../../macros/macroPlan";
import type { MacroRecording } from "../../macros/macroRecording";
import type { MultiWindowMissionPlan } from "../../plan/planTypes";
import { buildChildPlan } from "./childPlan";
import { nextOccurrence } from "./recurrence";
import {
  applyBusyDefer,
  applyEnvironmentBlock,
  applyWindowReadinessBlock,
  isWorkflowBusy,
  planHasHostSteps,
} from "./scheduleBlocks";
import { SCHEDULE_SENTINEL, quotedName, type ScheduledMissionJob } from "./scheduleJob";
import { installRunListeners, pauseAfterWorkspaceFailures } from "./scheduleOutcome";
import { SCHEDULE_LOG_SOURCE, type ScheduleRuntime } from "./scheduleRuntime";

/** The scheduler's own list, as a run reads and writes it. */
export interface ScheduleBook {
  get(scheduleId: string): ScheduledMissionJob | undefined;
  put(job: ScheduledMissionJob): void;
  /** True from the moment this service hands a child plan to the engine until the engine holds it. */
  starting: boolean;
}

class Refusal extends Error {}

/** The plan a schedule converts a recording into: failures skipped, its own pace and site. */
export function scheduledRecordingPlan(
  recording: MacroRecording,
  goal: string,
  mapping: Pick<MacroPlanOptions, "windowMap" | "parameterValues"> = {},
): MultiWindowMissionPlan {
  const site = recording.windows.find((w) => w.anchor?.siteOrigin)?.anchor?.siteOrigin;
  const plan = macroRecordingToMissionPlan(recording, goal || recording.displayName, {
    ...mapping,
    failurePolicy: "skip",
    ...(recording.defaultDelayMs > 0 ? { interStepDelayMs: recording.defaultDelayMs } : {}),
    ...(site ? { targetApplication: { type: "url", value: site } } : {}),
  });
  plan.metadata = { ...(plan.metadata ?? {}), source: "macro" };
  return plan;
}

export async function executeSchedule(
  runtime: ScheduleRuntime,
  book: ScheduleBook,
  scheduleId: string,
  manual: boolean,
  now: number = runtime.clock.now(),
): Promise<void> {
  const found = book.get(scheduleId);
  if (!found) return;
  let job = found;
  const fail = (next: ScheduledMissionJob, log?: () => void): never | void => {
    book.put(next);
    log?.();
    if (manual) throw new Refusal(next.last_error ?? "");
  };

  if (!job.enabled && !manual) return void book.put({ ...job, last_status: "skipped_disabled", updated_at: now });
  const busy = () => book.starting || isWorkflowBusy(runtime.engine.getState().status);
  const refuseBusy = () => {
    const status = runtime.engine.getState().status;
    if (manual) {
      const error = `Workflow engine is ${isWorkflowBusy(status) ? status : "running"}; stop or finish the active mission first.`;
      return fail({ ...job, last_status: "manual_failed", last_error: error, updated_at: now });
    }
    book.put(applyBusyDefer(job, now));
    runtime.log("warn", SCHEDULE_LOG_SOURCE, `Skipped scheduled mission ${quotedName(job)} because Halyx is busy.`);
  };
  if (busy()) return refuseBusy();

  if (job.routine_id) return runRoutine(runtime, book, job, manual, now, fail);

  const policy = job.environment_policy;
  if (policy) {
    const error = await prepareWorkspace(runtime, job);
    job = book.get(scheduleId) ?? job;
    if (error !== null) {
      const blocked = pauseAfterWorkspaceFailures(runtime, applyEnvironmentBlock(job, now, error));
      return fail(blocked, () =>
        runtime.log(
          "warn",
          SCHEDULE_LOG_SOURCE,
          `Scheduled mission ${quotedName(job)} is waiting for its Private Workspace.`,
        ),
      );
    }
    job = { ...job, consecutive_environment_failures: 0 };
  }

  const resolutions = new Map<string, string>();
  if (!policy || planHasHostSteps(job.snapshot_payload.plan)) {
    let error: string | null = null;
    try {
      const prepared = await runtime.prepareWindows(job);
      job = {
        ...(book.get(scheduleId) ?? job),
        snapshot_payload: { ...job.snapshot_payload, window_readiness_manifest: prepared.manifest },
      };
      for (const r of prepared.resolved) resolutions.set(r.requirement_id, r.window_id);
      if (!prepared.ready)
        error = prepared.missing.map((m) => m.reason).join(" ") || "Halyx could not prepare required windows.";
    } catch (caught) {
      error = errorText(caught) || "Halyx could not prepare required windows.";
    }
    if (error !== null)
      return fail(applyWindowReadinessBlock(job, now, error), () =>
        runtime.log(
          "warn",
          SCHEDULE_LOG_SOURCE,
          `Scheduled mission ${quotedName(job)} is waiting for required windows.`,
        ),
      );
  }

  const source = await recompiledPlan(runtime, job);
  const child = buildChildPlan(job, source, now, manual, resolutions);
  // The awaits above let another start in: look again right before stopping the engine.
  if (busy()) return refuseBusy();
  await startChild(runtime, book, job, child, manual, now);
}

async function prepareWorkspace(runtime: ScheduleRuntime, job: ScheduledMissionJob): Promise<string | null> {
  const policy = job.environment_policy!;
  const workspaces = runtime.workspaces;
  if (!workspaces) return "environment_driver_unavailable: this build cannot start Private Workspaces.";
  const workspace = workspaces.get(policy.environment_id);
  if (!workspace)
    return `environment_not_found: the scheduled Private Workspace (${policy.environment_id}) no longer exists — reassign the schedule.`;
  if (policy.startup === "require_running" && workspace.state !== "ready")
    return `environment_not_ready: ${quotedName(job)} is ${workspace.state} and this schedule requires it to already be running.`;
  try {
    await workspaces.ensureStarted(policy.environment_id);
    return null;
  } catch (caught) {
    return errorText(caught) || "environment_start_failed";
  }
}

async function recompiledPlan(runtime: ScheduleRuntime, job: ScheduledMissionJob): Promise<MultiWindowMissionPlan> {
  const snapshot = job.snapshot_payload;
  const recordingId = snapshot.source_recording_id;
  if (!job.execution_options.recompile_before_run || !recordingId) return snapshot.plan;
  try {
    const recording = await runtime.loadRecording(recordingId);
    if (!recording) return snapshot.plan;
    const plan = scheduledRecordingPlan(recording, snapshot.goal);
    plan.metadata = { ...(plan.metadata ?? {}), recompiled_before_run: true };
    runtime.log(
      "info",
      SCHEDULE_LOG_SOURCE,
      `Recompiled ${quotedName(job)} from its current recording before the run.`,
    );
    return plan;
  } catch {
    runtime.log(
      "warn",
      SCHEDULE_LOG_SOURCE,
      `Recompile-before-run failed for ${quotedName(job)} — using the frozen snapshot.`,
    );
    return snapshot.plan;
  }
}

/**
 * Starts the child plan and waits only until the engine holds it in a status other than idle (or
 * the start settles): the engine's start resolves when the run ends, which a tick must not await.
 */
async function startChild(
  runtime: ScheduleRuntime,
  book: ScheduleBook,
  job: ScheduledMissionJob,
  child: MultiWindowMissionPlan,
  manual: boolean,
  now: number,
): Promise<void> {
  const { engine } = runtime;
  if (job.verification_policy) engine.setVerificationPolicyOverride(job.verification_policy);
  let removeListeners = () => {};
  book.starting = true;
  try {
    engine.stop();
    const autoStart = job.execution_options.auto_start !== false;
    if (autoStart) {
      const started = engine.loadPlanAndStart(child);
      removeListeners = installRunListeners(runtime, book, job, child.id);
      let stopWaiting = () => {};
      const holding = new Promise<void>((resolve) => {
        stopWaiting = engine.subscribe((state) => {
          if (state.plan?.id !== child.id || state.status !== "idle") resolve();
        });
      });
      try {
        await Promise.race([started, holding]);
      } finally {
        stopWaiting();
      }
      started.catch((caught: unknown) =>
        runtime.log("error", SCHEDULE_LOG_SOURCE, `Scheduled run ${child.id} ended with an error`, errorText(caught)),
      );
    } else {
      engine.loadPlan(child);
      removeListeners = installRunListeners(runtime, book, job, child.id);
    }
  } catch (caught) {
    removeListeners();
    if (job.verification_policy) engine.setVerificationPolicyOverride(null);
    const error = errorText(caught);
    book.put({
      ...(book.get(job.schedule_id) ?? job),
      last_status: manual ? "manual_failed" : "failed",
      last_error: error,
      updated_at: now,
    });
    runtime.log("error", SCHEDULE_LOG_SOURCE, `Failed to start scheduled mission ${quotedName(job)}`, error);
    throw caught;
  } finally {
    book.starting = false;
  }
  const current = book.get(job.schedule_id) ?? job;
  book.put(
    advanced(
      {
        ...current,
        snapshot_payload: job.snapshot_payload,
        consecutive_environment_failures: job.consecutive_environment_failures,
      },
      child.id,
      manual,
      now,
    ),
  );
  const verb = job.execution_options.auto_start !== false ? "started" : "loaded";
  runtime.log(
    "info",
    SCHEDULE_LOG_SOURCE,
    `${manual ? "Manual" : "Scheduled"} mission ${verb}: ${job.name}`,
    `schedule_id=${job.schedule_id}\nchild_plan_id=${child.id}`,
  );
  try {
    runtime.timeline({
      ts: now,
      type: "run",
      locationId: "",
      outcome: manual ? "manual_scheduled_start" : "scheduled_start",
      note: `${child.id} schedule=${job.schedule_id}`,
    });
  } catch {
    // The timeline is a record of what happened, never a reason for a run to fail.
  }
}

/** Bookkeeping after a start: counts, then the next occurrence or the end of the rule. */
function advanced(
  job: ScheduledMissionJob,
  childId: string | undefined,
  manual: boolean,
  now: number,
): ScheduledMissionJob {
  const next: ScheduledMissionJob = {
    ...job,
    last_run_at: now,
    ...(childId ? { last_child_plan_id: childId } : {}),
    last_status: manual ? "manual_started" : "started",
    run_count: job.run_count + 1,
    updated_at: now,
  };
  delete next.last_error;
  if (manual && !job.enabled) return next;
  const maxRuns = job.recurrence.max_runs;
  const ended = job.recurrence.kind === "once" || (typeof maxRuns === "number" && next.run_count >= maxRuns);
  const following = ended ? null : nextOccurrence(job.recurrence, now);
  return following === null
    ? { ...next, enabled: false, next_run_at: SCHEDULE_SENTINEL }
    : { ...next, next_run_at: following };
}

function runRoutine(
  runtime: ScheduleRuntime,
  book: ScheduleBook,
  job: ScheduledMissionJob,
  manual: boolean,
  now: number,
  fail: (next: ScheduledMissionJob, log?: () => void) => void,
): void {
  const routineId = job.routine_id!;
  const queued = runtime.enqueueRoutine(routineId);
  if (queued === 0) {
    const next: ScheduledMissionJob = {
      ...job,
      last_status: manual ? "manual_failed" : "failed",
      last_error: "Routine is missing or has no runnable items.",
      updated_at: now,
    };
    return fail(next, () =>
      runtime.log("warn", SCHEDULE_LOG_SOURCE, `Scheduled routine ${quotedName(job)} could not be enqueued.`),
    );
  }
  runtime.startQueue();
  book.put(advanced(job, undefined, manual, now));
  runtime.log(
    "info",
    SCHEDULE_LOG_SOURCE,
    `${manual ? "Manual" : "Scheduled"} routine started: ${job.name} (${queued} items queued)`,
    `schedule_id=${job.schedule_id}\nroutine_id=${routineId}`,
  );
}
