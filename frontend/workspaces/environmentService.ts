// The single owner of Private Workspaces: the records and their audit trail in local storage, the
// workspace new missions target, host-access policy, account labels, export and import; the life
// of each workspace's runtime and the health watch are its runtime's (environmentRuntime.ts). It
// never talks to the native side itself; its drivers do.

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
  type RecordPatch,
  cloneRecord,
  NETWORK_POLICY,
  auditEventFromStored,
  isSecretKey,
  markStopped,
  recordFromStored,
  redactSecrets,
} from "./environmentRecord";
import { ListenerSet } from "../common/listenerSet";
import { StoredUserList } from "../common/storedUserList";
import { environmentError } from "./environmentErrors";
import { EnvironmentRuntime, HEALTH_MONITOR_INTERVAL_MS } from "./environmentRuntime";
import { errorText } from "../common/errorText";
import { type ImportResult, exportEnvironments, mergeImported } from "./environmentTransfer";

export const MAX_ENVIRONMENTS = 32;
export const AUDIT_MAX_EVENTS = 500;
export const CDP_PORT_BASE = 9300;
export const CDP_PORT_COUNT = 100;

export const ENVIRONMENTS_STORAGE_KEY = "corvanthe_halyx_environments_v1";
export const AUDIT_STORAGE_KEY = "corvanthe_halyx_environment_audit_v1";
export const ACTIVE_TARGET_STORAGE_KEY = "corvanthe_halyx_environment_active_v1";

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

export interface CreateEnvironmentInput {
  name: string;
  tier?: string;
  persistence?: "persistent" | "ephemeral";
  browserProcess?: string;
  timeoutMinutes?: number;
  bridgeDefault?: "ask" | "deny";
}

/** A record change: a key set to undefined is removed. */

export interface EnvironmentServiceDeps {
  storage: () => Storage | undefined;
  drivers: EnvironmentDriverRegistry;
  now: () => number;
  timers?: TimerApi;
  random?: () => number;
}

export class HalyxEnvironmentService {
  private records: EnvironmentRecord[] = [];
  private readonly stored: StoredUserList<EnvironmentRecord>;
  private audit: EnvironmentAuditEvent[] = [];
  private active: ExecutionTarget = HOST_TARGET;
  private readonly listeners = new ListenerSet();
  private readonly runtime: EnvironmentRuntime;
  private readonly random: () => number;

  constructor(private readonly deps: EnvironmentServiceDeps) {
    this.random = deps.random ?? Math.random;
    this.stored = new StoredUserList(() => deps.storage(), ENVIRONMENTS_STORAGE_KEY, recordFromStored);
    this.runtime = new EnvironmentRuntime(
      { drivers: deps.drivers, now: deps.now, timers: deps.timers ?? browserTimers },
      {
        list: () => this.list(),
        find: (id) => this.find(id),
        require: (id) => this.require(id),
        update: (id, patch) => this.update(id, patch),
        setState: (id, state, lastError) => this.setState(id, state, lastError),
        appendAudit: (id, type, payload) => this.appendAudit(id, type, payload),
        driverFor: (record) => this.driverFor(record),
        notify: () => this.notify(),
      },
    );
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
    for (const record of this.stored.read()) {
      // No browser session survives a restart.
      if (record.state !== "created") markStopped(record);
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
    this.stored.write(this.records.slice(-MAX_ENVIRONMENTS));
    this.write(AUDIT_STORAGE_KEY, this.audit.slice(-AUDIT_MAX_EVENTS));
    this.write(ACTIVE_TARGET_STORAGE_KEY, this.active.kind === "environment" ? this.active : undefined);
    this.notify();
  }

  private notify(): void {
    this.listeners.notify();
  }

  subscribe = (listener: () => void): (() => void) => this.listeners.subscribe(listener);

  private iso(): string {
    return new Date(this.deps.now()).toISOString();
  }

  // ---- queries

  list(): EnvironmentRecord[] {
    return this.records.map(cloneRecord);
  }

  get(id: string): EnvironmentRecord | null {
    const record = this.records.find((candidate) => candidate.environmentId === id);
    return record ? cloneRecord(record) : null;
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
    return this.runtime.session(id);
  }

  getSurfaces(id: string): WorkspaceSurface[] {
    return this.runtime.session(id)?.surfaces ?? [];
  }

  findSurface(id: string, surfaceOrWindowId: string): WorkspaceSurface | undefined {
    const surfaces = this.getSurfaces(id);
    return (
      surfaces.find((surface) => surface.surfaceId === surfaceOrWindowId) ??
      surfaces.find((surface) => surface.nativeWindowId === surfaceOrWindowId)
    );
  }

  isReady(id: string): boolean {
    return this.runtime.isReady(id);
  }

  getActiveTarget(): ExecutionTarget {
    return { ...this.active };
  }

  listAudit(id?: string, n = 50): EnvironmentAuditEvent[] {
    return this.audit
      .filter((event) => id === undefined || event.environmentId === id)
      .reverse()
      .slice(0, n)
      .map(cloneRecord);
  }

  listReceipts(id?: string): BridgeReceipt[] {
    return this.audit
      .filter((event) => event.type === "bridge_receipt" && (id === undefined || event.environmentId === id))
      .reverse()
      .map((event) => cloneRecord(event.payload) as unknown as BridgeReceipt);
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
    return cloneRecord(record);
  }

  /** A new state with its own error, if any: an error never outlives the state it was given with. */
  setState(id: string, state: EnvironmentState, lastError?: string): EnvironmentRecord {
    return this.update(id, { state, lastError });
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
      probeError = errorText(error);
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
      await driver.create(cloneRecord(record));
    } catch (error) {
      this.records = this.records.filter((candidate) => candidate !== record);
      this.persist();
      throw error;
    }
    this.appendAudit(record.environmentId, "created", { name, tier, browser: browserProcess });
    return this.require(record.environmentId);
  }

  // ---- the runtime (environmentRuntime.ts)

  start = (id: string): Promise<RuntimeSession> => this.runtime.start(id);
  ensureStarted = (id: string): Promise<RuntimeSession> => this.runtime.ensureStarted(id);
  recover = (id: string, reason: string): Promise<RecoveryResult> => this.runtime.recover(id, reason);
  stop = (id: string): Promise<void> => this.runtime.stop(id);
  inspect = (id: string, options: { light?: boolean } = {}): Promise<EnvironmentInspection> =>
    this.runtime.inspect(id, options);
  checkHealth = (id: string): Promise<EnvironmentInspection | null> => this.runtime.checkHealth(id);
  checkHealthAll = (): Promise<void> => this.runtime.checkHealthAll();
  startHealthMonitor = (intervalMs = HEALTH_MONITOR_INTERVAL_MS): (() => void) =>
    this.runtime.startHealthMonitor(intervalMs);
  stopHealthMonitor = (): void => this.runtime.stopHealthMonitor();
  reconcileAll = (): Promise<void> => this.runtime.reconcileAll();
  refreshSurfaces = (id: string): Promise<WorkspaceSurface[]> => this.runtime.refreshSurfaces(id);

  async reset(id: string, options: { deleteFiles?: boolean } = {}): Promise<void> {
    const deleteFiles = options.deleteFiles === true;
    if (this.runtime.hasSession(id)) await this.stop(id).catch(() => undefined);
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
    if (this.runtime.hasSession(id)) await this.stop(id).catch(() => undefined);
    const record = this.require(id);
    await this.driverFor(record).delete(record);
    this.records = this.records.filter((candidate) => candidate.environmentId !== id);
    this.runtime.forget(id);
    if (this.active.kind === "environment" && this.active.environmentId === id) this.active = HOST_TARGET;
    this.appendAudit(id, "deleted", { name: record.name });
    this.persist();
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
        payload: redactSecrets(cloneRecord(payload)),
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
    this.setGrants(id, cloneRecord(grants));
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
    return cloneRecord(account);
  }

  removeAccount(id: string, accountRefId: string): void {
    const record = this.require(id);
    this.update(id, { accountRefs: record.accountRefs.filter((account) => account.accountRefId !== accountRefId) });
    this.appendAudit(id, "account_removed", { accountRefId });
  }

  // ---- export and import

  exportJson(): string {
    return exportEnvironments(this.records, this.deps.now());
  }

  /** Merges a file's workspaces into the list (environmentTransfer.ts); every one comes in stopped. */
  importJson(text: string): ImportResult {
    const merge = mergeImported(text, this.records, MAX_ENVIRONMENTS);
    if (!merge.ok) return merge;
    this.records = merge.records;
    for (const record of this.records)
      if (record.tier === "browser" && record.cdpPort === undefined) record.cdpPort = this.allocatePort();
    this.runtime.keepOnly((id) => this.find(id) !== undefined);
    this.persist();
    return { ok: true, count: merge.count, skipped: merge.skipped };
  }

  clearAll(): void {
    this.records = [];
    this.stored.forgetUnread();
    this.audit = [];
    this.runtime.clear();
    this.active = HOST_TARGET;
    for (const key of [ENVIRONMENTS_STORAGE_KEY, AUDIT_STORAGE_KEY, ACTIVE_TARGET_STORAGE_KEY])
      this.write(key, undefined);
    this.notify();
  }
}
