// The stored shape of a Private Workspace, its audit events and account labels, and the checks a
// stored or imported record passes before the service keeps it. Only known fields are kept, so a
// crafted file carries nothing else into the service.

import type { BridgeGrant } from "./bridgeAccess";

export type EnvironmentTier = "browser" | "compute" | "desktop";
export type EnvironmentState =
  "created" | "starting" | "ready" | "busy" | "degraded" | "stopping" | "stopped" | "error";
export type ProbeSupport = "supported_page_content" | "unsupported" | "unprobed";

export interface RuntimeProbe {
  backgroundInput: ProbeSupport;
  programmaticCapture: ProbeSupport;
  downloadRedirect: ProbeSupport;
  probedAt: number;
}

export interface AccountRef {
  accountRefId: string;
  service: string;
  label: string;
  usernameHint?: string;
  credentialRef?: string;
  sessionMode: "browser_session" | "manual";
}

export interface EnvironmentRecord {
  schemaVersion: 1;
  environmentId: string;
  name: string;
  tier: EnvironmentTier | string;
  persistence: "persistent" | "ephemeral";
  driverId: string;
  state: EnvironmentState;
  rootPath: string;
  browserProfilePath?: string;
  browserProcess?: string;
  cdpPort?: number;
  browserPid?: number;
  networkPolicy: { internet: "unsupported"; localNetwork: "unsupported" };
  resourcePolicy?: { timeoutMinutes: number };
  bridgePolicy: { default: "ask" | "deny"; grants: BridgeGrant[] };
  accountRefs: AccountRef[];
  createdAt: string;
  updatedAt: string;
  lastStartedAt?: string;
  lastError?: string;
  lastProbe?: RuntimeProbe;
}

export interface EnvironmentAuditEvent {
  eventId: string;
  environmentId: string;
  missionId?: string;
  stepId?: string;
  type: string;
  payload: Record<string, unknown>;
  createdAt: string;
}

export const NETWORK_POLICY = Object.freeze({ internet: "unsupported", localNetwork: "unsupported" } as const);

const STATES = new Set<string>(["created", "starting", "ready", "busy", "degraded", "stopping", "stopped", "error"]);
const PROBE_VALUES = new Set<string>(["supported_page_content", "unsupported", "unprobed"]);

type Loose = Record<string, unknown>;

function isObject(value: unknown): value is Loose {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

const text = (value: unknown): string | undefined => (typeof value === "string" ? value : undefined);
const port = (value: unknown): number | undefined =>
  typeof value === "number" && Number.isInteger(value) && value > 0 && value < 65536 ? value : undefined;

function optional<K extends string, V>(key: K, value: V | undefined): Partial<Record<K, V>> {
  return value === undefined ? {} : ({ [key]: value } as Record<K, V>);
}

function grantOf(value: unknown): BridgeGrant | null {
  if (!isObject(value)) return null;
  const fields = ["grantId", "environmentId", "capability", "resourceId", "access", "duration", "createdAt"];
  if (!fields.every((key) => typeof value[key] === "string")) return null;
  return {
    grantId: value.grantId as string,
    environmentId: value.environmentId as string,
    capability: value.capability as BridgeGrant["capability"],
    resourceId: value.resourceId as string,
    access: value.access as BridgeGrant["access"],
    duration: value.duration as BridgeGrant["duration"],
    createdAt: value.createdAt as string,
    ...optional("missionId", text(value.missionId)),
    ...optional("consumedAt", text(value.consumedAt)),
    ...optional("expiresAt", text(value.expiresAt)),
  };
}

function accountOf(value: unknown): AccountRef | null {
  if (!isObject(value)) return null;
  const [accountRefId, service, label] = [text(value.accountRefId), text(value.service), text(value.label)];
  if (accountRefId === undefined || service === undefined || label === undefined) return null;
  return {
    accountRefId,
    service,
    label,
    ...optional("usernameHint", text(value.usernameHint)),
    ...optional("credentialRef", text(value.credentialRef)),
    sessionMode: value.sessionMode === "manual" ? "manual" : "browser_session",
  };
}

function probeOf(value: unknown): RuntimeProbe | undefined {
  if (!isObject(value)) return undefined;
  const keys = ["backgroundInput", "programmaticCapture", "downloadRedirect"] as const;
  if (!keys.every((key) => PROBE_VALUES.has(String(value[key])))) return undefined;
  return {
    backgroundInput: value.backgroundInput as ProbeSupport,
    programmaticCapture: value.programmaticCapture as ProbeSupport,
    downloadRedirect: value.downloadRedirect as ProbeSupport,
    probedAt: typeof value.probedAt === "number" ? value.probedAt : 0,
  };
}

/** The record a stored or imported value makes, or null when it is not a valid record. */
/** A change of a record: a key set to undefined is removed. */
export type RecordPatch = { [K in keyof EnvironmentRecord]?: EnvironmentRecord[K] | undefined };

/** A deep copy of a JSON record. */
export const cloneRecord = <T>(value: T): T => JSON.parse(JSON.stringify(value)) as T;

export function recordFromStored(value: unknown): EnvironmentRecord | null {
  if (!isObject(value) || value.schemaVersion !== 1) return null;
  const [environmentId, name, tier, driverId] = [value.environmentId, value.name, value.tier, value.driverId].map(text);
  if (environmentId === undefined || name === undefined || tier === undefined || driverId === undefined) return null;
  const policy = isObject(value.bridgePolicy) ? value.bridgePolicy : null;
  if (!policy || !Array.isArray(policy.grants) || !Array.isArray(value.accountRefs)) return null;
  const timeout = isObject(value.resourcePolicy) ? value.resourcePolicy.timeoutMinutes : undefined;
  const pid = typeof value.browserPid === "number" && Number.isInteger(value.browserPid) && value.browserPid > 0;
  return {
    schemaVersion: 1,
    environmentId,
    name,
    tier,
    persistence: value.persistence === "ephemeral" ? "ephemeral" : "persistent",
    driverId,
    state: STATES.has(String(value.state)) ? (value.state as EnvironmentState) : "stopped",
    rootPath: text(value.rootPath) ?? "",
    ...optional("browserProfilePath", text(value.browserProfilePath)),
    ...optional("browserProcess", text(value.browserProcess)),
    ...optional("cdpPort", port(value.cdpPort)),
    ...optional("browserPid", pid ? (value.browserPid as number) : undefined),
    networkPolicy: { ...NETWORK_POLICY },
    ...optional("resourcePolicy", typeof timeout === "number" ? { timeoutMinutes: timeout } : undefined),
    bridgePolicy: {
      default: policy.default === "deny" ? "deny" : "ask",
      grants: policy.grants.map(grantOf).filter((grant): grant is BridgeGrant => grant !== null),
    },
    accountRefs: value.accountRefs.map(accountOf).filter((account): account is AccountRef => account !== null),
    createdAt: text(value.createdAt) ?? "",
    updatedAt: text(value.updatedAt) ?? "",
    ...optional("lastStartedAt", text(value.lastStartedAt)),
    ...optional("lastError", text(value.lastError)),
    ...optional("lastProbe", probeOf(value.lastProbe)),
  };
}

/**
 * The record as one without a browser session (after a restart, in an export or an import): a
 * record that was not stopped becomes so, and the error of its earlier state goes with that state;
 * a stopped one keeps the reason it stopped with.
 */
export function markStopped(record: EnvironmentRecord): void {
  if (record.state === "stopped") return;
  record.state = "stopped";
  delete record.lastError;
}

export function auditEventFromStored(value: unknown): EnvironmentAuditEvent | null {
  if (!isObject(value)) return null;
  const [eventId, environmentId, type] = [value.eventId, value.environmentId, value.type].map(text);
  if (eventId === undefined || environmentId === undefined || type === undefined) return null;
  return {
    eventId,
    environmentId,
    type,
    payload: isObject(value.payload) ? value.payload : {},
    createdAt: text(value.createdAt) ?? "",
    ...optional("missionId", text(value.missionId)),
    ...optional("stepId", text(value.stepId)),
  };
}

// ---- secrets

export const SECRET_FIELD_PATTERN = /(password|passwd|secret|token|api[_-]?key|credential|cookie|session[_-]?id|otp)/i;

/** A key naming a secret; "credentialRef" is a reference, never the secret itself. */
export function isSecretKey(key: string): boolean {
  return key !== "credentialRef" && SECRET_FIELD_PATTERN.test(key);
}

const MAX_REDACT_DEPTH = 64;

/** A copy with the text under every secret-named key replaced by "[redacted]"; deeper than 64 levels is cut. */
export function redactSecrets<T>(value: T): T {
  const walk = (item: unknown, depth: number): unknown => {
    if (depth > MAX_REDACT_DEPTH) return null;
    if (Array.isArray(item)) return item.map((entry) => walk(entry, depth + 1));
    if (!isObject(item)) return item;
    const out: Loose = {};
    for (const [key, entry] of Object.entries(item))
      out[key] =
        typeof entry === "string" && isSecretKey(key) ? (entry === "" ? "" : "[redacted]") : walk(entry, depth + 1);
    return out;
  };
  return walk(value, 0) as T;
}
