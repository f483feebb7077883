// Where one attempt of an ordinary step runs: on the host through the desktop dispatcher, or in
// its Private Workspace through the workspace's driver (the native driver only as a foreground
// takeover). A workspace step never falls back to a host window. Lost pages and runtimes are
// repaired at most once per dispatch and three times per mission.

import { environmentErrorCode } from "../../workspaces/environmentErrors";
import { errorText } from "../../common/errorText";
import { canonicalStepAction, isCommandStep } from "../../plan/actionVocabulary";
import type { JsonObject, MissionStep } from "../../plan/planTypes";
import type { DispatchResult, ExecutionRecord } from "../../plan/run";
import type { RouterContext, StepRouter } from "./engineDeps";
import type { EnvironmentRecord } from "../../workspaces/environmentRecord";
import type { HalyxEnvironmentService } from "../../workspaces/environmentService";
import type {
  EnvironmentDriver,
  EnvironmentDriverRegistry,
  WorkspaceSurface,
} from "../../workspaces/environmentDrivers";
import { parseSurfaceId, type resolveExecutionTarget } from "../../workspaces/bridgeAccess";

export const RUNTIME_REPAIR_BUDGET = 3;
export const REMEMBERED_MISSIONS = 64;
export const NATIVE_DRIVER_ID = "windows-native";

export interface ExecutionRouterDeps {
  environments: Pick<
    HalyxEnvironmentService,
    "get" | "isReady" | "getSurfaces" | "findSurface" | "recover" | "setBusy" | "appendAudit"
  >;
  drivers: Pick<EnvironmentDriverRegistry, "get">;
  resolveTarget: typeof resolveExecutionTarget;
  now: () => number;
}

export type RuntimeRepairResult = { ok: true; note: string } | { ok: false; message: string };

type RepairContext = Pick<RouterContext, "missionId" | "log">;
type FailureReason = NonNullable<DispatchResult["failureReason"]>;

/** States a runtime repair may start from; the others are on their way somewhere already. */
const REPAIRABLE_STATES = new Set(["ready", "busy", "degraded", "stopped", "error"]);
/** States in which a step waits for the user to finish starting or stopping the workspace. */
const TRANSITIONAL_STATES = new Set(["created", "starting", "stopping"]);
const FOREGROUND_SURFACES = new Set(["chrome", "os_dialog", "dialog"]);

function withLastError(state: string, lastError: string | undefined): string {
  return lastError ? `${state} (${lastError})` : state;
}

/** The step must act on the real foreground window: browser chrome or an OS dialog. */
function needsForeground(params: JsonObject): boolean {
  if (params.requiresForeground === true || params.foreground === true) return true;
  return typeof params.surface === "string" && FOREGROUND_SURFACES.has(params.surface.toLowerCase());
}

const REASONS = new Set<string>(["execution", "resolution", "policy"]);

/** A driver's answer as a dispatch result; an answer that is not a result counts as a failure. */
function dispatchResultOf(answer: unknown, label: string, now: number): DispatchResult {
  if (typeof answer !== "object" || answer === null || typeof (answer as JsonObject).success !== "boolean")
    return {
      success: false,
      timestamp: now,
      message: `${label}: the driver gave no result`,
      failureReason: "execution",
    };
  const source = answer as JsonObject;
  return {
    success: source.success as boolean,
    timestamp: typeof source.timestamp === "number" ? source.timestamp : now,
    ...(typeof source.message === "string" ? { message: source.message } : {}),
    ...(typeof source.failureReason === "string" && REASONS.has(source.failureReason)
      ? { failureReason: source.failureReason as FailureReason }
      : {}),
  };
}

interface DriverChoice {
  driver: EnvironmentDriver;
  takeover: boolean;
}

export class ExecutionRouter implements StepRouter {
  /** Runtime repairs used per mission, oldest mission first. */
  private readonly repairsUsed = new Map<string, number>();

  constructor(private readonly deps: ExecutionRouterDeps) {}

  private failure(message: string, reason: FailureReason, execution: ExecutionRecord): DispatchResult {
    return { success: false, timestamp: this.deps.now(), message, failureReason: reason, execution };
  }

  async executeStep(step: MissionStep, context: RouterContext): Promise<DispatchResult> {
    let target;
    try {
      target = this.deps.resolveTarget(step, context.phase, context.plan);
    } catch (error) {
      return this.failure(errorText(error), "policy", { scope: "environment" });
    }
    if (target.kind === "host") return this.onHost(step, context);
    return this.inWorkspace(step, target.environmentId, context);
  }

  private async onHost(step: MissionStep, context: RouterContext): Promise<DispatchResult> {
    const execution: ExecutionRecord = { scope: "host", driverId: NATIVE_DRIVER_ID };
    try {
      return { ...(await context.hostDispatch(step.action, step.params)), execution };
    } catch (error) {
      // No reason: the engine classifies the message as it does for any host failure.
      return { success: false, timestamp: this.deps.now(), message: errorText(error), execution };
    }
  }

  private async inWorkspace(step: MissionStep, environmentId: string, context: RouterContext): Promise<DispatchResult> {
    const execution: ExecutionRecord = { scope: "environment", environmentId };
    const action = canonicalStepAction(step.action);
    if (isCommandStep(action, step.params)) {
      context.log(`Refused ${action} in Private Workspace scope (environment_shell_denied).`);
      return this.failure(
        "environment_shell_denied: shell/exec/code run on the host and are not permitted for a Private Workspace step. Use a host-targeted step with an approved bridge.",
        "policy",
        execution,
      );
    }
    let record = this.deps.environments.get(environmentId);
    if (!record) return this.failure(`environment_not_found: ${environmentId}`, "resolution", execution);
    if (!this.deps.drivers.get(record.driverId))
      return this.failure(`environment_driver_unavailable: ${record.driverId}`, "resolution", execution);

    let repaired = false;
    if (!this.deps.environments.isReady(environmentId)) {
      if (TRANSITIONAL_STATES.has(record.state))
        return this.failure(
          `environment_not_ready: "${record.name}" is ${withLastError(record.state, record.lastError)}. Start the workspace and retry.`,
          "resolution",
          execution,
        );
      const why = `workspace is ${withLastError(record.state, record.lastError)}`;
      const repair = await this.repairRuntime(record, why, context, step);
      if (!repair.ok) return this.failure(repair.message, "resolution", execution);
      repaired = true;
      execution.runtimeRepair = repair.note;
      record = this.deps.environments.get(environmentId) ?? record;
    }

    let page = this.choosePage(record, step);
    if (!page && !repaired) {
      const repair = await this.repairRuntime(record, "no page to act on", context, step);
      if (!repair.ok) return this.failure(repair.message, "resolution", execution);
      repaired = true;
      execution.runtimeRepair = repair.note;
      record = this.deps.environments.get(environmentId) ?? record;
      page = this.choosePage(record, step);
    }
    if (!page)
      return this.failure(
        `environment_surface_missing: "${record.name}" has no page to act on (browser closed?). It will not fall back to a host window.`,
        "resolution",
        execution,
      );

    const foreground = needsForeground(step.params);
    const choice = this.chooseDriver(record, action, step, page, foreground, context);
    if (!choice) {
      const why = foreground ? " (foreground step, but no native window is associated)" : "";
      return this.failure(
        `driver_action_unsupported: no execution driver for '${action}' on this workspace${why}.`,
        "policy",
        execution,
      );
    }
    if (typeof choice.driver.execute !== "function")
      return this.failure(`driver_action_unsupported: ${choice.driver.id} cannot execute steps.`, "policy", execution);

    let result = await this.run(record, choice.driver, page, action, step.params, context);
    Object.assign(execution, this.executionOf(page, choice));
    if (result.success || repaired || !(result.message ?? "").includes("environment_surface_missing"))
      return { ...result, execution };

    const repair = await this.repairRuntime(record, result.message || "page lost", context, step);
    if (!repair.ok) return this.failure(repair.message, "resolution", execution);
    execution.runtimeRepair = repair.note;
    record = this.deps.environments.get(environmentId) ?? record;
    page = this.choosePage(record, step);
    if (!page)
      return this.failure(
        `environment_surface_missing: "${record.name}" still has no page to act on after a repair.`,
        "resolution",
        execution,
      );
    const again = this.chooseDriver(record, action, step, page, foreground, context);
    if (!again || typeof again.driver.execute !== "function")
      return this.failure(
        `driver_action_unsupported: no execution driver for '${action}' after the repair.`,
        "policy",
        execution,
      );
    result = await this.run(record, again.driver, page, action, step.params, context);
    Object.assign(execution, this.executionOf(page, again));
    return { ...result, execution };
  }

  private executionOf(page: WorkspaceSurface, choice: DriverChoice): Partial<ExecutionRecord> {
    return { surfaceId: page.surfaceId, driverId: choice.driver.id, foregroundTakeover: choice.takeover };
  }

  /** The step's own page of this workspace, else the first; none for a page of another workspace. */
  private choosePage(record: EnvironmentRecord, step: MissionStep): WorkspaceSurface | undefined {
    const id = record.environmentId;
    const pages = this.deps.environments.getSurfaces(id);
    if (pages.length === 0) return undefined;
    const windowId = typeof step.params.windowId === "string" ? step.params.windowId : "";
    const named = parseSurfaceId(windowId);
    if (named && named.environmentId !== id) return undefined;
    return (windowId ? this.deps.environments.findSurface(id, windowId) : undefined) ?? pages[0];
  }

  private chooseDriver(
    record: EnvironmentRecord,
    action: string,
    step: MissionStep,
    page: WorkspaceSurface,
    foreground: boolean,
    context: RouterContext,
  ): DriverChoice | null {
    const own = this.deps.drivers.get(record.driverId);
    if (own && own.supportedActions.has(action) && !foreground) return { driver: own, takeover: false };
    const native = this.deps.drivers.get(NATIVE_DRIVER_ID);
    if (!native || !native.supportedActions.has(action) || isCommandStep(action, step.params) || !page.nativeWindowId)
      return null;
    context.log(
      `FOREGROUND TAKEOVER: step ${step.id} (${action}) needs browser chrome / an OS dialog — running on the native driver; it will use your screen and mouse briefly.`,
    );
    this.deps.environments.appendAudit(
      record.environmentId,
      "foreground_takeover",
      { action, stepId: step.id, nativeWindowId: page.nativeWindowId },
      { missionId: context.missionId, stepId: step.id },
    );
    return { driver: native, takeover: true };
  }

  /** One driver execution with the workspace marked busy for exactly its duration. */
  private async run(
    record: EnvironmentRecord,
    driver: EnvironmentDriver,
    page: WorkspaceSurface,
    action: string,
    params: JsonObject,
    context: Pick<RouterContext, "actor">,
  ): Promise<DispatchResult> {
    const id = record.environmentId;
    this.deps.environments.setBusy(id, true);
    try {
      const answer = await driver.execute(page, action, params, context.actor);
      return dispatchResultOf(answer, `${driver.id} ${action}`, this.deps.now());
    } catch (error) {
      return {
        success: false,
        timestamp: this.deps.now(),
        message: `${driver.id} ${action}: ${errorText(error)}`,
        failureReason: "execution",
      };
    } finally {
      this.deps.environments.setBusy(id, false);
    }
  }

  async repairRuntime(
    record: EnvironmentRecord,
    why: string,
    context: RepairContext,
    step: Pick<MissionStep, "id">,
  ): Promise<RuntimeRepairResult> {
    const name = record.name;
    if (!REPAIRABLE_STATES.has(record.state))
      return {
        ok: false,
        message: `environment_not_ready: "${name}" is ${record.state}. Start the workspace and retry.`,
      };
    const used = this.repairsUsed.get(context.missionId) ?? 0;
    if (used >= RUNTIME_REPAIR_BUDGET) {
      const message = `environment_not_ready: "${name}" lost its browser/page again (${why}) and this mission already used its ${RUNTIME_REPAIR_BUDGET} runtime repairs. Check the workspace browser, then retry.`;
      context.log(message);
      return { ok: false, message };
    }
    this.countRepair(context.missionId, used + 1);
    context.log(`Private Workspace "${name}": ${why} — repairing the runtime (${used + 1}/${RUNTIME_REPAIR_BUDGET})…`);
    try {
      const result = await this.deps.environments.recover(
        record.environmentId,
        `${why} (mission ${context.missionId}, step ${step.id})`,
      );
      const note = `${result.kind}: ${result.repairs.length > 0 ? result.repairs.join("; ") : "runtime restored"}`;
      context.log(`Private Workspace "${name}" repaired (${note}); rebinding step ${step.id} to a live page.`);
      return { ok: true, note };
    } catch (error) {
      const message = errorText(error);
      context.log(`Private Workspace "${name}" could not be repaired: ${message}`);
      return { ok: false, message: environmentErrorCode(message) ? message : `environment_not_ready: ${message}` };
    }
  }

  private countRepair(missionId: string, used: number): void {
    if (!this.repairsUsed.has(missionId) && this.repairsUsed.size >= REMEMBERED_MISSIONS) {
      const oldest = this.repairsUsed.keys().next().value;
      if (oldest !== undefined) this.repairsUsed.delete(oldest);
    }
    this.repairsUsed.set(missionId, used);
  }

  resetRepairBudget(missionId?: string): void {
    if (missionId === undefined) this.repairsUsed.clear();
    else this.repairsUsed.delete(missionId);
  }
}

export function createExecutionRouter(deps: ExecutionRouterDeps): ExecutionRouter {
  return new ExecutionRouter(deps);
}
