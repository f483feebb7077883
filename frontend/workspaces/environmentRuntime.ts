// The life of each Private Workspace's runtime, through its driver: start (one at a time per
// workspace), repair, stop, inspection, the health watch and the re-adoption at start-up. It keeps
// the live sessions; the records it reads and changes are the environment service's.

import type { TimerApi } from "../common/clock";
import { errorText } from "../common/errorText";
import type {
  EnvironmentDriver,
  EnvironmentDriverRegistry,
  EnvironmentInspection,
  RecoveryResult,
  RuntimeSession,
  WorkspaceSurface,
} from "./environmentDrivers";
import { environmentError, startFailureMessage } from "./environmentErrors";
import { type EnvironmentRecord, type EnvironmentState, type RecordPatch, cloneRecord } from "./environmentRecord";

export const HEALTH_MONITOR_INTERVAL_MS = 30000;

/** What the runtime borrows from the environment service: the records, their audit and drivers. */
export interface RuntimeRecords {
  list(): EnvironmentRecord[];
  /** The live record, not a copy. */
  find(id: string): EnvironmentRecord | undefined;
  require(id: string): EnvironmentRecord;
  update(id: string, patch: RecordPatch): EnvironmentRecord;
  setState(id: string, state: EnvironmentState, lastError?: string): EnvironmentRecord;
  appendAudit(id: string, type: string, payload?: Record<string, unknown>): void;
  driverFor(record: Pick<EnvironmentRecord, "driverId" | "tier">): EnvironmentDriver;
  notify(): void;
}

export interface EnvironmentRuntimeDeps {
  drivers: EnvironmentDriverRegistry;
  now: () => number;
  timers: TimerApi;
}

/**
 * Why a workspace that was running reads as stopped after the app started again: its browser
 * ends with the app, so it is never re-adopted and stays stopped until Start.
 */
export const BROWSER_CLOSED_WITH_APP =
  "the browser closed with Halyx; Start opens it again with this workspace's profile (logins kept).";

export const isLive = (state: EnvironmentState) => state === "ready" || state === "busy";

/** A driver's failure as the service reports it: its own workspace error, else a failed start. */
function startFailure(error: unknown): string {
  return startFailureMessage(errorText(error));
}

export class EnvironmentRuntime {
  private readonly sessions = new Map<string, RuntimeSession>();
  private readonly starting = new Map<string, Promise<RuntimeSession>>();
  private readonly recovering = new Map<string, Promise<RecoveryResult>>();
  private healthPassRunning = false;
  private monitorTimer: unknown = null;

  constructor(
    private readonly deps: EnvironmentRuntimeDeps,
    private readonly records: RuntimeRecords,
  ) {}

  // ---- sessions

  session(id: string): RuntimeSession | undefined {
    return this.sessions.get(id);
  }

  hasSession(id: string): boolean {
    return this.sessions.has(id);
  }

  forget(id: string): void {
    this.sessions.delete(id);
  }

  /** Drops the sessions of workspaces that are no longer listed. */
  keepOnly(listed: (id: string) => boolean): void {
    for (const id of [...this.sessions.keys()]) if (!listed(id)) this.sessions.delete(id);
  }

  clear(): void {
    this.sessions.clear();
  }

  isReady(id: string): boolean {
    const record = this.records.find(id);
    return record !== undefined && isLive(record.state) && this.sessions.has(id);
  }

  private iso(): string {
    return new Date(this.deps.now()).toISOString();
  }

  // ---- start, repair, stop

  start(id: string): Promise<RuntimeSession> {
    const running = this.starting.get(id);
    if (running) return running;
    const started = this.runStart(id).finally(() => this.starting.delete(id));
    this.starting.set(id, started);
    return started;
  }

  private async inspectQuietly(record: EnvironmentRecord): Promise<EnvironmentInspection | null> {
    try {
      return await this.records.driverFor(record).inspect(record, { light: false });
    } catch {
      return null;
    }
  }

  private takeSurfaces(id: string, answer: EnvironmentInspection): void {
    const session = this.sessions.get(id);
    if (session && answer.surfaces.length > 0) session.surfaces = answer.surfaces;
  }

  private async runStart(id: string): Promise<RuntimeSession> {
    const record = this.records.require(id);
    const existing = this.sessions.get(id);
    if (existing && isLive(record.state)) {
      const answer = await this.inspectQuietly(record);
      if (answer?.state === "ready") {
        this.takeSurfaces(id, answer);
        return existing;
      }
    }
    try {
      this.records.setState(id, "starting");
      const session = await this.records.driverFor(record).start(this.records.require(id));
      this.sessions.set(id, session);
      this.records.update(id, {
        state: "ready",
        lastStartedAt: this.iso(),
        lastError: undefined,
        browserPid: session.processId,
        ...(session.cdpPort !== undefined ? { cdpPort: session.cdpPort } : {}),
        ...(session.probe !== undefined ? { lastProbe: session.probe } : {}),
      });
      this.records.appendAudit(id, "started", {
        surfaces: session.surfaces.length,
        cdpPort: session.cdpPort,
        probe: session.probe,
      });
      return session;
    } catch (error) {
      const message = startFailure(error);
      this.sessions.delete(id);
      if (this.records.find(id)) {
        this.records.setState(id, "error", message);
        this.records.appendAudit(id, "start_failed", { error: message });
      }
      throw new Error(message);
    }
  }

  async ensureStarted(id: string): Promise<RuntimeSession> {
    if (this.isReady(id)) {
      const record = this.records.require(id);
      const answer = await this.inspectQuietly(record);
      const session = this.sessions.get(id);
      if (answer?.state === "ready" && session) {
        this.takeSurfaces(id, answer);
        return session;
      }
      this.sessions.delete(id);
      this.records.setState(id, "stopped", answer?.detail);
    }
    return this.start(id);
  }

  recover(id: string, reason: string): Promise<RecoveryResult> {
    const running = this.recovering.get(id);
    if (running) return running;
    const repaired = this.runRecover(id, reason).finally(() => this.recovering.delete(id));
    this.recovering.set(id, repaired);
    return repaired;
  }

  private async runRecover(id: string, reason: string): Promise<RecoveryResult> {
    const inFlight = this.starting.get(id);
    if (inFlight) return { session: await inFlight, repairs: [], kind: "relaunched" };
    const record = this.records.require(id);
    if (record.state === "stopping") throw environmentError("environment_not_ready", `"${record.name}" is stopping.`);
    const wasBusy = record.state === "busy";
    try {
      const driver = this.records.driverFor(record);
      let result: RecoveryResult;
      if (driver.recover) result = await driver.recover(record, reason);
      else {
        this.sessions.delete(id);
        result = { session: await this.start(id), repairs: ["restarted the workspace runtime"], kind: "relaunched" };
      }
      const { session } = result;
      this.sessions.set(id, session);
      this.records.update(id, {
        state: wasBusy ? "busy" : "ready",
        lastError: undefined,
        ...(result.kind === "relaunched" ? { lastStartedAt: this.iso() } : {}),
        ...(session.processId !== undefined ? { browserPid: session.processId } : {}),
        ...(session.cdpPort !== undefined ? { cdpPort: session.cdpPort } : {}),
        ...(session.probe !== undefined ? { lastProbe: session.probe } : {}),
      });
      this.records.appendAudit(id, "recovered", {
        reason,
        kind: result.kind,
        repairs: result.repairs,
        surfaces: session.surfaces.length,
      });
      return result;
    } catch (error) {
      const message = startFailure(error);
      this.sessions.delete(id);
      if (this.records.find(id)) {
        this.records.setState(id, "error", message);
        this.records.appendAudit(id, "recovery_failed", { reason, error: message });
      }
      throw new Error(message);
    }
  }

  async stop(id: string): Promise<void> {
    const record = this.records.require(id);
    this.records.setState(id, "stopping");
    let failure: unknown = null;
    try {
      await this.records.driverFor(record).stop(record);
    } catch (error) {
      failure = error;
    }
    this.sessions.delete(id);
    this.records.update(id, { state: "stopped", browserPid: undefined });
    this.records.appendAudit(id, "stopped", {});
    if (failure !== null) throw failure;
  }

  // ---- inspection and health

  async inspect(id: string, options: { light?: boolean } = {}): Promise<EnvironmentInspection> {
    const record = this.records.require(id);
    const answer = await this.records.driverFor(record).inspect(record, { light: options.light === true });
    const session = this.sessions.get(id);
    const wasLive = isLive(record.state);
    if (session && answer.state === "ready" && answer.surfaces.length > 0) {
      session.surfaces = answer.surfaces;
      this.records.notify();
    }
    if (session && answer.state !== "ready") {
      if (answer.state === "stopped" || answer.browserAlive === false) {
        this.sessions.delete(id);
        this.records.update(id, { state: "stopped", browserPid: undefined, lastError: undefined });
        if (wasLive) this.records.appendAudit(id, "browser_closed", { detail: answer.detail });
      } else {
        this.records.setState(id, "degraded", answer.detail);
        if (wasLive) this.records.appendAudit(id, "degraded", { detail: answer.detail });
      }
    } else if (!session && wasLive) {
      this.records.setState(id, "stopped");
    } else if (session && record.state === "degraded" && answer.state === "ready") {
      this.records.setState(id, "ready");
    }
    return answer;
  }

  async checkHealth(id: string): Promise<EnvironmentInspection | null> {
    const record = this.records.find(id);
    if (!record || record.state !== "ready" || this.starting.has(id) || this.recovering.has(id)) return null;
    try {
      return await this.inspect(id, { light: true });
    } catch {
      return null;
    }
  }

  async checkHealthAll(): Promise<void> {
    if (this.healthPassRunning) return;
    this.healthPassRunning = true;
    try {
      const ready = this.records
        .list()
        .filter((record) => record.state === "ready")
        .map((record) => record.environmentId);
      for (const id of ready) await this.checkHealth(id);
    } finally {
      this.healthPassRunning = false;
    }
  }

  startHealthMonitor(intervalMs = HEALTH_MONITOR_INTERVAL_MS): () => void {
    if (this.monitorTimer === null) {
      const tick = () => {
        this.monitorTimer = this.deps.timers.setTimeout(tick, intervalMs);
        void this.checkHealthAll();
      };
      this.monitorTimer = this.deps.timers.setTimeout(tick, intervalMs);
    }
    return () => this.stopHealthMonitor();
  }

  stopHealthMonitor(): void {
    if (this.monitorTimer !== null) this.deps.timers.clearTimeout(this.monitorTimer);
    this.monitorTimer = null;
  }

  /** At start-up: re-adopts every workspace whose runtime still answers; the others read as stopped. */
  async reconcileAll(): Promise<void> {
    for (const record of this.records.list()) {
      if (record.state === "created") continue;
      const driver = this.deps.drivers.get(record.driverId);
      if (!driver) continue;
      let answer: EnvironmentInspection;
      try {
        answer = await driver.inspect(record, { light: false });
      } catch {
        continue;
      }
      const id = record.environmentId;
      if (!this.records.find(id)) continue;
      if (answer.state === "ready" && answer.surfaces.length > 0) {
        this.sessions.set(id, {
          environmentId: id,
          driverId: record.driverId,
          startedAt: this.deps.now(),
          ...(record.cdpPort !== undefined ? { cdpPort: record.cdpPort } : {}),
          ...(record.browserPid !== undefined ? { processId: record.browserPid } : {}),
          surfaces: answer.surfaces,
        });
        this.records.update(id, { state: "ready", lastError: undefined });
        this.records.appendAudit(id, "readopted", { surfaces: answer.surfaces.length });
      } else if (record.browserPid !== undefined) {
        // A browser ran when the page last saw it: after a restart of the app it closed with it, as
        // its DevTools pipe did. A pid kept past a restart would name some other process later.
        this.records.update(id, { state: "stopped", browserPid: undefined, lastError: BROWSER_CLOSED_WITH_APP });
      } else if (record.state !== "stopped") {
        this.records.update(id, { state: "stopped", lastError: undefined });
      }
    }
  }

  async refreshSurfaces(id: string): Promise<WorkspaceSurface[]> {
    const session = this.sessions.get(id);
    const record = this.records.find(id);
    if (!session || !record) return session?.surfaces ?? [];
    const driver = this.deps.drivers.get(record.driverId);
    if (!driver?.listSurfaces) return session.surfaces;
    session.surfaces = await driver.listSurfaces(cloneRecord(record));
    this.records.notify();
    return session.surfaces;
  }
}
