// The single owner of Private Workspaces: the records and their audit trail in local storage, the
// workspace new missions target, the life of each workspace's runtime (through its driver), the
// health watch, host-access policy, account labels, export and import. It never talks to the
// native side itself; its drivers do.

import { browserTimers, type TimerApi } from "../common/clock";
import type { ExecutionTarget } from "../plan/planTypes";
import { type BridgeGrant, type BridgeReceipt, HOST_TARGET, pruneGrants } from "./bridgeAccess";
import type {
  EnvironmentDriver,
  EnvironmentDriverRegistry,
  EnvironmentInspection,
  HostProbe,
  RecoveryResult,
  RuntimeSession,
  WorkspaceSurface,
} from "./environmentDrivers";
import {
  type AccountRef,
  type EnvironmentAuditEvent,
  type EnvironmentRecord,
  type EnvironmentState,
  NETWORK_POLICY,
  auditEventFromStored,
  isSecretKey,
  recordFromStored,
  redactSecrets,
} from "./environmentRecord";

export const MAX_ENVIRONMENTS = 32;
export const AUDIT_MAX_EVENTS = 500;
export const HEALTH_MONITOR_INTERVAL_MS = 30000;
export const CDP_PORT_BASE = 9300;
export const CDP_PORT_COUNT = 100;

export const ENVIRONMENTS_STORAGE_KEY = "corvanthe_halyx_environments_v1";
export const AUDIT_STORAGE_KEY = "corvanthe_halyx_environment_audit_v1";
export const ACTIVE_TARGET_STORAGE_KEY = "corvanthe_halyx_environment_active_v1";

export const EXPORT_SCHEMA = "corvanthe-environments-export-v1";

export const ENVIRONMENT_ERROR_CODES = [
  "environment_not_found",
  "environment_driver_unavailable",
  "environment_start_failed",
  "environment_not_ready",
  "environment_surface_missing",
  "environment_bridge_denied",
  "environment_bridge_requires_approval",
  "environment_resource_limit",
  "environment_shell_denied",
  "missing_environment_target",
  "driver_action_unsupported",
] as const;
export type EnvironmentErrorCode = (typeof ENVIRONMENT_ERROR_CODES)[number];

export function environmentError(code: EnvironmentErrorCode, detail: string): Error {
  return new Error(`${code}: ${detail}`);
}

export const NAME_REQUIRED = "A workspace needs a name.";

let idCounter = 0;

/** prefix, current ms, an application-wide counter and five random characters, all base 36. */
export function prefixedId(prefix: string, now = Date.now(), random: () => number = Math.random): string {
  idCounter += 1;
  return `${prefix}_${now.toString(36)}_${idCounter.toString(36)}_${randomBase36(5, random)}`;
}

function randomBase36(length: number, random: () => number): string {
  let out = "";
  for (let i = 0; i < length; i++) out += Math.floor(random() * 36).toString(36);
  return out;
}

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === "string" ? error : String(error);
}

/** A driver's failure as the service reports it: its own workspace error, else a failed start. */
function startFailure(error: unknown): string {
  const message = messageOf(error);
  return message.startsWith("environment_") ? message : `environment_start_failed: ${message}`;
}

const clone = <T>(value: T): T => JSON.parse(JSON.stringify(value)) as T;
const isLive = (state: EnvironmentState) => state === "ready" || state === "busy";

export interface CreateEnvironmentInput {
  name: string;
  tier?: string;
  persistence?: "persistent" | "ephemeral";
  browserProcess?: string;
  timeoutMinutes?: number;
  bridgeDefault?: "ask" | "deny";
}

export type ImportResult = { ok: true; count: number; skipped: number } | { ok: false; error: string };

/** A record change: a key set to undefined is removed. */
export type RecordPatch = { [K in keyof EnvironmentRecord]?: EnvironmentRecord[K] | undefined };

export interface EnvironmentServiceDeps {
  storage: () => Storage | undefined;
  drivers: EnvironmentDriverRegistry;
  now: () => number;
  timers?: TimerApi;
  random?: () => number;
}

export class HalyxEnvironmentService {
  private records: EnvironmentRecord[] = [];
  private audit: EnvironmentAuditEvent[] = [];
  private active: ExecutionTarget = HOST_TARGET;
  private readonly sessions = new Map<string, RuntimeSession>();
  private readonly starting = new Map<string, Promise<RuntimeSession>>();
  private readonly recovering = new Map<string, Promise<RecoveryResult>>();
  private readonly listeners = new Set<() => void>();
  private healthPassRunning = false;
  private monitorTimer: unknown = null;
  private readonly timers: TimerApi;
  private readonly random: () => number;

  constructor(private readonly deps: EnvironmentServiceDeps) {
    this.timers = deps.timers ?? browserTimers;
    this.random = deps.random ?? Math.random;
    this.load();
  }

  // ---- storage

  private read(key: string): unknown {
    try {
      const text = this.deps.storage()?.getItem(key);
      return text == null ? undefined : (JSON.parse(text) as unknown);
    } catch {
      return undefined;
    }
  }

  private write(key: string, value: unknown): void {
    try {
      const storage = this.deps.storage();
      if (value === undefined) storage?.removeItem(key);
      else storage?.setItem(key, JSON.stringify(value));
    } catch {
      // storage refused: the state in memory stays authoritative
    }
  }

  private load(): void {
    const stored = this.read(ENVIRONMENTS_STORAGE_KEY);
    if (Array.isArray(stored))
      for (const value of stored) {
        const record = recordFromStored(value);
        if (!record) continue;
        // No browser session survives a restart.
        if (record.state !== "created") record.state = "stopped";
        this.records.push(record);
      }
    const audit = this.read(AUDIT_STORAGE_KEY);
    if (Array.isArray(audit))
      this.audit = audit
        .map(auditEventFromStored)
        .filter((event): event is EnvironmentAuditEvent => event !== null)
        .slice(-AUDIT_MAX_EVENTS);
    const active = this.read(ACTIVE_TARGET_STORAGE_KEY) as
      Partial<{ kind: string; environmentId: unknown }> | undefined;
    if (active?.kind === "environment" && typeof active.environmentId === "string" && this.get(active.environmentId))
      this.active = { kind: "environment", environmentId: active.environmentId };
  }

  private persist(): void {
    this.write(ENVIRONMENTS_STORAGE_KEY, this.records.slice(-MAX_ENVIRONMENTS));
    this.write(AUDIT_STORAGE_KEY, this.audit.slice(-AUDIT_MAX_EVENTS));
    this.write(ACTIVE_TARGET_STORAGE_KEY, this.active.kind === "environment" ? this.active : undefined);
    this.notify();
  }

  private notify(): void {
    for (const listener of [...this.listeners]) {
      try {
        listener();
      } catch {
        // a failing listener never breaks the others
      }
    }
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private iso(): string {
    return new Date(this.deps.now()).toISOString();
  }

  // ---- queries

  list(): EnvironmentRecord[] {
    return this.records.map(clone);
  }

  get(id: string): EnvironmentRecord | null {
    const record = this.records.find((candidate) => candidate.environmentId === id);
    return record ? clone(record) : null;
  }

  private find(id: string): EnvironmentRecord | undefined {
    return this.records.find((candidate) => candidate.environmentId === id);
  }

  require(id: string): EnvironmentRecord {
    const record = this.get(id);
    if (!record) throw environmentError("environment_not_found", `no Private Workspace with id ${id}.`);
    return record;
  }

  getRuntimeSession(id: string): RuntimeSession | undefined {
    return this.sessions.get(id);
  }

  getSurfaces(id: string): WorkspaceSurface[] {
    return this.sessions.get(id)?.surfaces ?? [];
  }

  findSurface(id: string, surfaceOrWindowId: string): WorkspaceSurface | undefined {
    const surfaces = this.getSurfaces(id);
    return (
      surfaces.find((surface) => surface.surfaceId === surfaceOrWindowId) ??
      surfaces.find((surface) => surface.nativeWindowId === surfaceOrWindowId)
    );
  }

  isReady(id: string): boolean {
    const record = this.find(id);
    return record !== undefined && isLive(record.state) && this.sessions.has(id);
  }

  getActiveTarget(): ExecutionTarget {
    return { ...this.active };
  }

  listAudit(id?: string, n = 50): EnvironmentAuditEvent[] {
    return this.audit
      .filter((event) => id === undefined || event.environmentId === id)
      .reverse()
      .slice(0, n)
      .map(clone);
  }

  listReceipts(id?: string): BridgeReceipt[] {
    return this.audit
      .filter((event) => event.type === "bridge_receipt" && (id === undefined || event.environmentId === id))
      .reverse()
      .map((event) => clone(event.payload) as unknown as BridgeReceipt);
  }

  async probe(id: string): Promise<HostProbe> {
    return this.driverFor(this.require(id)).probeHost();
  }

  driverFor(record: Pick<EnvironmentRecord, "driverId" | "tier">): EnvironmentDriver {
    const driver = this.deps.drivers.get(record.driverId);
    if (!driver)
      throw environmentError("environment_driver_unavailable", `no ${record.tier} driver is registered in this build.`);
    return driver;
  }

  // ---- record changes

  update(id: string, patch: RecordPatch): EnvironmentRecord {
    const record = this.find(id);
    if (!record) throw environmentError("environment_not_found", id);
    const target = record as unknown as Record<string, unknown>;
    for (const [key, value] of Object.entries(patch)) {
      if (value === undefined) delete target[key];
      else target[key] = value;
    }
    record.updatedAt = this.iso();
    this.persist();
    return clone(record);
  }

  setState(id: string, state: EnvironmentState, lastError?: string): EnvironmentRecord {
    return this.update(id, lastError === undefined ? { state } : { state, lastError });
  }

  setPaths(id: string, paths: { rootPath: string; browserProfilePath?: string }): EnvironmentRecord {
    return this.update(id, { rootPath: paths.rootPath, browserProfilePath: paths.browserProfilePath });
  }

  rename(id: string, name: string): EnvironmentRecord {
    const trimmed = name.trim();
    if (trimmed === "") throw new Error(NAME_REQUIRED);
    return this.update(id, { name: trimmed });
  }

  setBusy(id: string, busy: boolean): void {
    const record = this.find(id);
    if (!record) return;
    if (busy && record.state === "ready") record.state = "busy";
    else if (!busy && record.state === "busy") record.state = "ready";
    else return;
    this.notify();
  }

  setActiveTarget(target: ExecutionTarget): void {
    this.active =
      target.kind === "environment" && this.find(target.environmentId)
        ? { kind: "environment", environmentId: target.environmentId }
        : HOST_TARGET;
    this.persist();
  }

  // ---- ports

  private portsInUse(exceptId?: string): Set<number> {
    return new Set(
      this.records
        .filter((record) => record.environmentId !== exceptId && record.cdpPort !== undefined)
        .map((record) => record.cdpPort as number),
    );
  }

  private firstFreePort(taken: Set<number>): number {
    for (let port = CDP_PORT_BASE; port < CDP_PORT_BASE + CDP_PORT_COUNT; port++) if (!taken.has(port)) return port;
    throw environmentError("environment_resource_limit", "no free workspace port left.");
  }

  allocatePort(): number {
    return this.firstFreePort(this.portsInUse());
  }

  reallocatePort(id: string, avoid: readonly number[] = []): number {
    const record = this.require(id);
    const taken = this.portsInUse(id);
    for (const port of avoid) taken.add(port);
    if (record.cdpPort !== undefined) taken.add(record.cdpPort);
    const port = this.firstFreePort(taken);
    this.update(id, { cdpPort: port });
    return port;
  }

  setCdpPort(id: string, port: number): void {
    if (this.require(id).cdpPort !== port) this.update(id, { cdpPort: port });
  }

  // ---- create

  async create(input: CreateEnvironmentInput): Promise<EnvironmentRecord> {
    const name = (input.name ?? "").trim();
    if (name === "") throw new Error(NAME_REQUIRED);
    if (this.records.length >= MAX_ENVIRONMENTS)
      throw environmentError("environment_resource_limit", `at most ${MAX_ENVIRONMENTS} workspaces.`);
    const tier = input.tier ?? "browser";
    const driver = this.deps.drivers.forTier(tier);
    if (!driver) throw environmentError("environment_driver_unavailable", `no ${tier} driver is registered.`);
    let probe: HostProbe | null = null;
    let probeError = "";
    try {
      probe = await driver.probeHost();
    } catch (error) {
      probeError = messageOf(error);
    }
    if (!probe?.available)
      throw environmentError("environment_driver_unavailable", probe?.reason || probeError || "runtime unavailable");
    const now = this.iso();
    const browserProcess = input.browserProcess ?? probe.browsers?.[0]?.processName;
    const record: EnvironmentRecord = {
      schemaVersion: 1,
      environmentId: prefixedId("env", this.deps.now(), this.random),
      name,
      tier,
      persistence: input.persistence === "ephemeral" ? "ephemeral" : "persistent",
      driverId: driver.id,
      state: "created",
      rootPath: "",
      ...(browserProcess !== undefined ? { browserProcess } : {}),
      ...(tier === "browser" ? { cdpPort: this.allocatePort() } : {}),
      networkPolicy: { ...NETWORK_POLICY },
      ...(input.timeoutMinutes !== undefined ? { resourcePolicy: { timeoutMinutes: input.timeoutMinutes } } : {}),
      bridgePolicy: { default: input.bridgeDefault === "deny" ? "deny" : "ask", grants: [] },
      accountRefs: [],
      createdAt: now,
      updatedAt: now,
    };
    this.records.push(record);
    this.persist();
    try {
      await driver.create(clone(record));
    } catch (error) {
      this.records = this.records.filter((candidate) => candidate !== record);
      this.persist();
      throw error;
    }
    this.appendAudit(record.environmentId, "created", { name, tier, browser: browserProcess });
    return this.require(record.environmentId);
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
      return await this.driverFor(record).inspect(record, { light: false });
    } catch {
      return null;
    }
  }

  private takeSurfaces(id: string, answer: EnvironmentInspection): void {
    const session = this.sessions.get(id);
    if (session && answer.surfaces.length > 0) session.surfaces = answer.surfaces;
  }

  private async runStart(id: string): Promise<RuntimeSession> {
    const record = this.require(id);
    const existing = this.sessions.get(id);
    if (existing && isLive(record.state)) {
      const answer = await this.inspectQuietly(record);
      if (answer?.state === "ready") {
        this.takeSurfaces(id, answer);
        return existing;
      }
    }
    try {
      this.setState(id, "starting");
      const session = await this.driverFor(record).start(this.require(id));
      this.sessions.set(id, session);
      this.update(id, {
        state: "ready",
        lastStartedAt: this.iso(),
        lastError: undefined,
        browserPid: session.processId,
        ...(session.cdpPort !== undefined ? { cdpPort: session.cdpPort } : {}),
        ...(session.probe !== undefined ? { lastProbe: session.probe } : {}),
      });
      this.appendAudit(id, "started", {
        surfaces: session.surfaces.length,
        cdpPort: session.cdpPort,
        probe: session.probe,
      });
      return session;
    } catch (error) {
      const message = startFailure(error);
      this.sessions.delete(id);
      if (this.find(id)) {
        this.setState(id, "error", message);
        this.appendAudit(id, "start_failed", { error: message });
      }
      throw new Error(message);
    }
  }

  async ensureStarted(id: string): Promise<RuntimeSession> {
    if (this.isReady(id)) {
      const record = this.require(id);
      const answer = await this.inspectQuietly(record);
      const session = this.sessions.get(id);
      if (answer?.state === "ready" && session) {
        this.takeSurfaces(id, answer);
        return session;
      }
      this.sessions.delete(id);
      this.setState(id, "stopped", answer?.detail);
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
    const record = this.require(id);
    if (record.state === "stopping") throw environmentError("environment_not_ready", `"${record.name}" is stopping.`);
    const wasBusy = record.state === "busy";
    try {
      const driver = this.driverFor(record);
      let result: RecoveryResult;
      if (driver.recover) result = await driver.recover(record, reason);
      else {
        this.sessions.delete(id);
        result = { session: await this.start(id), repairs: ["restarted the workspace runtime"], kind: "relaunched" };
      }
      const { session } = result;
      this.sessions.set(id, session);
      this.update(id, {
        state: wasBusy ? "busy" : "ready",
        lastError: undefined,
        ...(result.kind === "relaunched" ? { lastStartedAt: this.iso() } : {}),
        ...(session.processId !== undefined ? { browserPid: session.processId } : {}),
        ...(session.cdpPort !== undefined ? { cdpPort: session.cdpPort } : {}),
        ...(session.probe !== undefined ? { lastProbe: session.probe } : {}),
      });
      this.appendAudit(id, "recovered", {
        reason,
        kind: result.kind,
        repairs: result.repairs,
        surfaces: session.surfaces.length,
      });
      return result;
    } catch (error) {
      const message = startFailure(error);
      this.sessions.delete(id);
      if (this.find(id)) {
        this.setState(id, "error", message);
        this.appendAudit(id, "recovery_failed", { reason, error: message });
      }
      throw new Error(message);
    }
  }

  async stop(id: string): Promise<void> {
    const record = this.require(id);
    this.setState(id, "stopping");
    let failure: unknown = null;
    try {
      await this.driverFor(record).stop(record);
    } catch (error) {
      failure = error;
    }
    this.sessions.delete(id);
    this.update(id, { state: "stopped", browserPid: undefined });
    this.appendAudit(id, "stopped", {});
    if (failure !== null) throw failure;
  }

  async reset(id: string, options: { deleteFiles?: boolean } = {}): Promise<void> {
    const deleteFiles = options.deleteFiles === true;
    if (this.sessions.has(id)) await this.stop(id).catch(() => undefined);
    const record = this.require(id);
    await this.driverFor(record).reset(record, { deleteFiles });
    this.update(id, {
      state: "created",
      lastError: undefined,
      bridgePolicy: {
        ...record.bridgePolicy,
        grants: record.bridgePolicy.grants.filter((grant) => grant.duration === "persistent"),
      },
    });
    this.appendAudit(id, "reset", { deleteFiles });
  }

  async delete(id: string): Promise<void> {
    if (this.sessions.has(id)) await this.stop(id).catch(() => undefined);
    const record = this.require(id);
    await this.driverFor(record).delete(record);
    this.records = this.records.filter((candidate) => candidate.environmentId !== id);
    this.sessions.delete(id);
    if (this.active.kind === "environment" && this.active.environmentId === id) this.active = HOST_TARGET;
    this.appendAudit(id, "deleted", { name: record.name });
    this.persist();
  }

  // ---- inspection and health

  async inspect(id: string, options: { light?: boolean } = {}): Promise<EnvironmentInspection> {
    const record = this.require(id);
    const answer = await this.driverFor(record).inspect(record, { light: options.light === true });
    const session = this.sessions.get(id);
    const wasLive = isLive(record.state);
    if (session && answer.state === "ready" && answer.surfaces.length > 0) {
      session.surfaces = answer.surfaces;
      this.notify();
    }
    if (session && answer.state !== "ready") {
      if (answer.state === "stopped" || answer.browserAlive === false) {
        this.sessions.delete(id);
        this.update(id, { state: "stopped", browserPid: undefined, lastError: undefined });
        if (wasLive) this.appendAudit(id, "browser_closed", { detail: answer.detail });
      } else {
        this.setState(id, "degraded", answer.detail);
        if (wasLive) this.appendAudit(id, "degraded", { detail: answer.detail });
      }
    } else if (!session && wasLive) {
      this.setState(id, "stopped");
    } else if (session && record.state === "degraded" && answer.state === "ready") {
      this.setState(id, "ready");
    }
    return answer;
  }

  async checkHealth(id: string): Promise<EnvironmentInspection | null> {
    const record = this.find(id);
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
      const ready = this.records.filter((record) => record.state === "ready").map((record) => record.environmentId);
      for (const id of ready) await this.checkHealth(id);
    } finally {
      this.healthPassRunning = false;
    }
  }

  startHealthMonitor(intervalMs = HEALTH_MONITOR_INTERVAL_MS): () => void {
    if (this.monitorTimer === null) {
      const tick = () => {
        this.monitorTimer = this.timers.setTimeout(tick, intervalMs);
        void this.checkHealthAll();
      };
      this.monitorTimer = this.timers.setTimeout(tick, intervalMs);
    }
    return () => this.stopHealthMonitor();
  }

  stopHealthMonitor(): void {
    if (this.monitorTimer !== null) this.timers.clearTimeout(this.monitorTimer);
    this.monitorTimer = null;
  }

  /** At start-up: re-adopts every workspace whose runtime still answers; the others read as stopped. */
  async reconcileAll(): Promise<void> {
    for (const record of this.list()) {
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
      if (!this.find(id)) continue;
      if (answer.state === "ready" && answer.surfaces.length > 0) {
        this.sessions.set(id, {
          environmentId: id,
          driverId: record.driverId,
          startedAt: this.deps.now(),
          ...(record.cdpPort !== undefined ? { cdpPort: record.cdpPort } : {}),
          ...(record.browserPid !== undefined ? { processId: record.browserPid } : {}),
          surfaces: answer.surfaces,
        });
        this.update(id, { state: "ready", lastError: undefined });
        this.appendAudit(id, "readopted", { surfaces: answer.surfaces.length });
      } else if (record.state !== "stopped" || record.browserPid !== undefined) {
        // A pid kept past a restart would name some other process later.
        this.update(id, { state: "stopped", browserPid: undefined });
      }
    }
  }

  async refreshSurfaces(id: string): Promise<WorkspaceSurface[]> {
    const session = this.sessions.get(id);
    const record = this.find(id);
    if (!session || !record) return session?.surfaces ?? [];
    const driver = this.deps.drivers.get(record.driverId);
    if (!driver?.listSurfaces) return session.surfaces;
    session.surfaces = await driver.listSurfaces(clone(record));
    this.notify();
    return session.surfaces;
  }

  // ---- audit

  appendAudit(
    id: string,
    type: string,
    payload: Record<string, unknown> = {},
    ids: { missionId?: string; stepId?: string } = {},
  ): void {
    try {
      this.audit.push({
        eventId: prefixedId("evt", this.deps.now(), this.random),
        environmentId: id,
        ...(ids.missionId !== undefined ? { missionId: ids.missionId } : {}),
        ...(ids.stepId !== undefined ? { stepId: ids.stepId } : {}),
        type,
        payload: redactSecrets(clone(payload)),
        createdAt: this.iso(),
      });
      if (this.audit.length > AUDIT_MAX_EVENTS) this.audit = this.audit.slice(-AUDIT_MAX_EVENTS);
      this.persist();
    } catch {
      // an audit write never fails the operation it records
    }
  }

  recordReceipt(receipt: BridgeReceipt): void {
    this.appendAudit(receipt.environmentId, "bridge_receipt", receipt as unknown as Record<string, unknown>, {
      missionId: receipt.missionId,
      stepId: receipt.stepId,
    });
  }

  clearAudit(): void {
    this.audit = [];
    this.write(AUDIT_STORAGE_KEY, undefined);
    this.notify();
  }

  // ---- host access

  private grantsOf(id: string): BridgeGrant[] {
    return this.require(id).bridgePolicy.grants;
  }

  private setGrants(id: string, grants: BridgeGrant[]): void {
    this.update(id, { bridgePolicy: { ...this.require(id).bridgePolicy, grants } });
  }

  addGrant(id: string, grant: BridgeGrant): void {
    this.setGrants(id, [...this.grantsOf(id), grant]);
    const { grantId, capability, resourceId, access, duration } = grant;
    this.appendAudit(id, "bridge_granted", { grantId, capability, resourceId, access, duration });
  }

  replaceGrants(id: string, grants: BridgeGrant[]): void {
    this.setGrants(id, clone(grants));
  }

  revokeGrant(id: string, grantId: string): void {
    this.setGrants(
      id,
      this.grantsOf(id).filter((grant) => grant.grantId !== grantId),
    );
    this.appendAudit(id, "bridge_revoked", { grantId });
  }

  pruneMissionGrants(missionId: string): void {
    let changed = false;
    for (const record of this.records) {
      const kept = pruneGrants(record.bridgePolicy.grants, missionId, this.deps.now());
      if (kept.length === record.bridgePolicy.grants.length) continue;
      record.bridgePolicy.grants = kept;
      changed = true;
    }
    if (changed) this.persist();
  }

  setBridgeDefault(id: string, value: "ask" | "deny"): void {
    this.update(id, { bridgePolicy: { ...this.require(id).bridgePolicy, default: value === "deny" ? "deny" : "ask" } });
  }

  // ---- accounts

  addAccount(id: string, input: Record<string, unknown>): AccountRef {
    const service = typeof input.service === "string" ? input.service.trim() : "";
    if (service === "") throw new Error("service is required");
    const label = typeof input.label === "string" ? input.label.trim() : "";
    if (label === "") throw new Error("label is required");
    if (input.sessionMode === "credential_injection")
      throw new Error(
        "credential_injection is not available: Halyx has no OS-backed secret store yet. Sign in manually inside the workspace; the profile keeps the session.",
      );
    for (const [key, value] of Object.entries(input))
      if (isSecretKey(key) && typeof value === "string" && value.trim() !== "")
        throw new Error(`refusing to store a secret-looking field (${key}); account records hold references only`);
    const record = this.require(id);
    const given = typeof input.accountRefId === "string" ? input.accountRefId.trim() : "";
    const hint = typeof input.usernameHint === "string" ? input.usernameHint : undefined;
    const credentialRef = typeof input.credentialRef === "string" ? input.credentialRef : undefined;
    const account: AccountRef = {
      accountRefId: given || `acct_${this.deps.now()}_${randomBase36(6, this.random)}`,
      service,
      label,
      ...(hint !== undefined ? { usernameHint: hint } : {}),
      ...(credentialRef !== undefined ? { credentialRef } : {}),
      sessionMode: input.sessionMode === "manual" ? "manual" : "browser_session",
    };
    this.update(id, { accountRefs: [...record.accountRefs, account] });
    this.appendAudit(id, "account_added", { service, label });
    return clone(account);
  }

  removeAccount(id: string, accountRefId: string): void {
    const record = this.require(id);
    this.update(id, { accountRefs: record.accountRefs.filter((account) => account.accountRefId !== accountRefId) });
    this.appendAudit(id, "account_removed", { accountRefId });
  }

  // ---- export and import

  exportJson(): string {
    const environments = this.records.map((record) => {
      const copy = clone(record);
      copy.state = "stopped";
      delete copy.browserPid;
      return copy;
    });
    return JSON.stringify({ schema: EXPORT_SCHEMA, exportedAt: this.deps.now(), environments }, null, 2);
  }

  /**
   * Merges a file's workspaces into the list. Grants never come from a file (a crafted one could
   * pre-approve host writes), and local workspaces are never dropped: new ones fill free slots only.
   */
  importJson(text: string): ImportResult {
    let parsed: unknown;
    try {
      parsed = JSON.parse(text);
    } catch {
      return { ok: false, error: "Invalid JSON" };
    }
    const list = Array.isArray(parsed)
      ? parsed
      : typeof parsed === "object" &&
          parsed !== null &&
          Array.isArray((parsed as { environments?: unknown }).environments)
        ? (parsed as { environments: unknown[] }).environments
        : null;
    if (!list) return { ok: false, error: "Expected an array or { environments: [...] }" };
    const imported = list.map(recordFromStored).filter((record): record is EnvironmentRecord => record !== null);
    if (imported.length === 0) return { ok: false, error: "No valid Private Workspaces in file" };
    const merged = this.records.map(clone);
    let count = 0;
    let skipped = 0;
    for (const incoming of imported) {
      const index = merged.findIndex((record) => record.environmentId === incoming.environmentId);
      const existing = index >= 0 ? merged[index] : undefined;
      if (!existing && merged.length >= MAX_ENVIRONMENTS) {
        skipped += 1;
        continue;
      }
      const portTaken =
        incoming.cdpPort !== undefined &&
        merged.some((record) => record.environmentId !== incoming.environmentId && record.cdpPort === incoming.cdpPort);
      const port = incoming.cdpPort !== undefined && !portTaken ? incoming.cdpPort : existing?.cdpPort;
      const newerLocally = existing !== undefined && Date.parse(existing.updatedAt) > Date.parse(incoming.updatedAt);
      const stored: EnvironmentRecord = {
        ...incoming,
        state: "stopped",
        bridgePolicy: {
          default: newerLocally ? existing.bridgePolicy.default : incoming.bridgePolicy.default,
          grants: existing ? existing.bridgePolicy.grants : [],
        },
      };
      delete stored.browserPid;
      delete stored.cdpPort;
      if (port !== undefined) stored.cdpPort = port;
      if (existing) merged[index] = stored;
      else merged.push(stored);
      count += 1;
    }
    this.records = merged;
    for (const record of this.records)
      if (record.tier === "browser" && record.cdpPort === undefined) record.cdpPort = this.allocatePort();
    for (const id of [...this.sessions.keys()]) if (!this.find(id)) this.sessions.delete(id);
    this.persist();
    return { ok: true, count, skipped };
  }

  clearAll(): void {
    this.records = [];
    this.audit = [];
    this.sessions.clear();
    this.active = HOST_TARGET;
    for (const key of [ENVIRONMENTS_STORAGE_KEY, AUDIT_STORAGE_KEY, ACTIVE_TARGET_STORAGE_KEY])
      this.write(key, undefined);
    this.notify();
  }
}
