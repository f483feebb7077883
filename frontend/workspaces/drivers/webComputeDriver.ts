// The compute driver: a workspace of the compute tier runs mission code in a sandbox inside the
// app's page, with a small state object of its own kept between runs. Its only surface is the
// worker; it runs code and waits, nothing else.

import type { RunWaitService } from "../../plan/runWaitService";
import { surfaceIdFor } from "../bridgeAccess";
import type {
  DriverCapabilities,
  EnvironmentDriver,
  EnvironmentInspection,
  HostProbe,
  RuntimeSession,
  WorkspaceSurface,
} from "../environmentDrivers";
import { environmentError } from "../environmentErrors";
import type { EnvironmentRecord } from "../environmentRecord";
import type { DriverActionResult } from "./browserDriverRuntime";
import { type ActionOutcome, failed, ok } from "./browserPageActions";
import { plainWait } from "./driverWait";
import { type ComputeProbe, computeTier } from "./webComputeProbe";
import { type ComputeRunDeps, type ComputeRunResult, runComputeCode } from "./webComputeRun";

export const COMPUTE_DRIVER_ID = "web-compute";
export const COMPUTE_SUPPORTED_ACTIONS: ReadonlySet<string> = new Set(["run_code", "wait"]);
export const COMPUTE_SURFACE_TITLE = "Compute worker";
export const COMPUTE_UNAVAILABLE = "compute runtime unavailable";
export const COMPUTE_ONLY_RUNS_CODE = "driver_action_unsupported: web-compute only realizes run_code.";
export const EMPTY_CODE = "run_code: params.code is empty";

export interface ComputeHostProbe extends HostProbe {
  compute: ComputeProbe;
}

/** A run's result as a step sees it: the output and whether it timed out ride along as data. */
export interface ComputeActionResult extends DriverActionResult {
  data?: { output: string; timedOut: boolean };
}

export interface ComputeDriverDeps extends ComputeRunDeps {
  /** Checks the page's facilities; the driver asks once and keeps the first answer. */
  probe(): Promise<ComputeProbe>;
  /** Read at each use: the run waits are built after the drivers. */
  readonly runWait: Pick<RunWaitService, "hold">;
}

const textParam = (value: unknown) => (typeof value === "string" && value.trim() !== "" ? value : undefined);

export class WebComputeDriver implements EnvironmentDriver {
  readonly id = COMPUTE_DRIVER_ID;
  readonly tier = "compute" as const;
  readonly supportedActions = COMPUTE_SUPPORTED_ACTIONS;

  private readonly started = new Set<string>();
  private probed: Promise<ComputeProbe> | null = null;

  constructor(private readonly deps: ComputeDriverDeps) {}

  private capabilities(): DriverCapabilities {
    return {
      driverId: this.id,
      tier: this.tier,
      profileIsolation: "unsupported",
      downloadRedirect: "unsupported",
      networkPolicy: "unsupported",
      resourceLimits: "supported",
      backgroundInput: "unsupported",
      programmaticCapture: "unsupported",
      shellExecution: "denied",
    };
  }

  async probeHost(): Promise<ComputeHostProbe> {
    this.probed ??= this.deps.probe();
    const compute = await this.probed;
    const tier = computeTier(compute);
    return {
      available: tier.available,
      ...(tier.reason !== undefined ? { reason: tier.reason } : {}),
      compute,
      capabilities: this.capabilities(),
      probedAt: this.deps.now(),
    };
  }

  private surfaceOf(environmentId: string): WorkspaceSurface {
    return {
      surfaceId: surfaceIdFor(environmentId, "worker"),
      environmentId,
      driverId: this.id,
      title: COMPUTE_SURFACE_TITLE,
    };
  }

  async create(): Promise<void> {}

  async start(record: EnvironmentRecord): Promise<RuntimeSession> {
    const probe = await this.probeHost();
    if (!probe.available) throw environmentError("environment_driver_unavailable", probe.reason || COMPUTE_UNAVAILABLE);
    const id = record.environmentId;
    this.started.add(id);
    return { environmentId: id, driverId: this.id, startedAt: this.deps.now(), surfaces: [this.surfaceOf(id)] };
  }

  async inspect(record: EnvironmentRecord): Promise<EnvironmentInspection> {
    const id = record.environmentId;
    return this.started.has(id)
      ? { state: "ready", surfaces: [this.surfaceOf(id)] }
      : { state: "stopped", surfaces: [] };
  }

  async stop(record: EnvironmentRecord): Promise<void> {
    this.started.delete(record.environmentId);
  }

  async reset(record: EnvironmentRecord): Promise<void> {
    await this.deps.states.remove(record.environmentId);
  }

  async delete(record: EnvironmentRecord): Promise<void> {
    this.started.delete(record.environmentId);
    await this.deps.states.remove(record.environmentId).catch(() => undefined);
  }

  runCode(environmentId: string, code: string, timeoutMs?: number): Promise<ComputeRunResult> {
    return runComputeCode(this.deps, environmentId, code, timeoutMs);
  }

  async execute(
    surface: WorkspaceSurface,
    action: string,
    params: Record<string, unknown>,
  ): Promise<ComputeActionResult> {
    const stamp = (outcome: ActionOutcome): ComputeActionResult => ({ ...outcome, timestamp: this.deps.now() });
    if (action === "wait") return stamp(await plainWait(this.deps.runWait, params, () => "wait skipped by user"));
    if (action !== "run_code") return stamp(failed(COMPUTE_ONLY_RUNS_CODE, "policy"));
    const code = textParam(params.code) ?? textParam(params.content);
    if (code === undefined) return stamp(failed(EMPTY_CODE));
    const timeoutMs = typeof params.timeoutMs === "number" ? params.timeoutMs : undefined;
    const result = await this.runCode(surface.environmentId, code, timeoutMs);
    const outcome = result.ok
      ? ok(`run_code finished in ${result.elapsedMs}ms`)
      : failed(`run_code failed: ${result.error ?? ""}`);
    return { ...stamp(outcome), data: { output: result.output, timedOut: result.timedOut } };
  }
}
