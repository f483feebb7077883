// Where a step runs, how a workspace page is named, and the host-access model: a workspace mission
// touches one host resource only under a grant for exactly that resource, and every decision and
// operation leaves a receipt. Plain functions over workspace records; none throws but target
// resolution.

import { effectiveExecutionTarget, isEnvironmentTargetWithoutId } from "../plan/executionTarget";
import type { ExecutionTarget, MissionPhase, MissionStep, MultiWindowMissionPlan } from "../plan/planTypes";

export const HOST_TARGET: ExecutionTarget = Object.freeze({ kind: "host" }) as ExecutionTarget;

export const HOST_ACCESS_CAPABILITIES = [
  "host_window_read",
  "host_window_control",
  "host_file_read",
  "host_file_write",
  "host_folder_read",
  "host_folder_write",
  "clipboard_import",
  "clipboard_export",
] as const;
export type HostAccessCapability = (typeof HOST_ACCESS_CAPABILITIES)[number];

export const ACCESS_LEVELS = { read: 1, write: 2, control: 3 } as const;
export type AccessLevel = keyof typeof ACCESS_LEVELS;
export type GrantDuration = "once" | "mission" | "persistent";

export interface BridgeRequest {
  environmentId: string;
  missionId: string;
  stepId: string;
  capability: HostAccessCapability;
  resourceId: string;
  access: AccessLevel;
  reason?: string;
}

export interface BridgeGrant {
  grantId: string;
  environmentId: string;
  capability: HostAccessCapability;
  resourceId: string;
  access: AccessLevel;
  duration: GrantDuration;
  missionId?: string;
  createdAt: string;
  consumedAt?: string;
  expiresAt?: string;
}

export type BridgeDecision =
  | { kind: "allowed"; grant: BridgeGrant }
  | { kind: "denied"; reason: string }
  | { kind: "requires_approval"; reason: string };

export interface BridgeReceipt {
  receiptId: string;
  environmentId: string;
  missionId: string;
  stepId: string;
  grantId: string;
  resourceId: string;
  capability: string;
  operation: string;
  result: "denied" | "completed" | "failed";
  artifactRefs?: string[];
  createdAt: string;
}

/** The part of a workspace record these functions read. */
export interface BridgePolicyHolder {
  environmentId: string;
  bridgePolicy: { default: "ask" | "deny"; grants: BridgeGrant[] };
}

export const MISSING_ENVIRONMENT_TARGET =
  "missing_environment_target: a step targets a Private Workspace but no workspace id resolves at the step, phase, or plan level.";

// ---- targets and surfaces

type PlanTargets = Pick<MultiWindowMissionPlan, "defaultExecutionTarget"> & {
  phases?: (Pick<MissionPhase, "executionTarget"> & { steps?: Pick<MissionStep, "executionTarget">[] })[];
};

export function resolveExecutionTarget(
  step: Pick<MissionStep, "executionTarget"> | undefined,
  phase: Pick<MissionPhase, "executionTarget"> | undefined,
  plan: Pick<MultiWindowMissionPlan, "defaultExecutionTarget">,
): ExecutionTarget {
  const target = effectiveExecutionTarget(plan, phase, step);
  if (target.kind === "environment" && target.environmentId.trim() === "") throw new Error(MISSING_ENVIRONMENT_TARGET);
  return target;
}

export type UnresolvedPlace =
  { level: "plan" } | { level: "phase"; phaseIndex: number } | { level: "step"; phaseIndex: number; stepIndex: number };

export function findUnresolvedTargets(plan: PlanTargets): UnresolvedPlace[] {
  const places: UnresolvedPlace[] = [];
  if (isEnvironmentTargetWithoutId(plan.defaultExecutionTarget)) places.push({ level: "plan" });
  (plan.phases ?? []).forEach((phase, phaseIndex) => {
    if (isEnvironmentTargetWithoutId(phase.executionTarget)) places.push({ level: "phase", phaseIndex });
    (phase.steps ?? []).forEach((step, stepIndex) => {
      if (isEnvironmentTargetWithoutId(step.executionTarget)) places.push({ level: "step", phaseIndex, stepIndex });
    });
  });
  return places;
}

export function collectEnvironmentIds(plan: PlanTargets): string[] {
  const ids: string[] = [];
  const add = (target: ExecutionTarget | undefined) => {
    if (target?.kind !== "environment") return;
    const id = target.environmentId.trim();
    if (id !== "" && !ids.includes(id)) ids.push(id);
  };
  add(plan.defaultExecutionTarget);
  for (const phase of plan.phases ?? []) {
    add(phase.executionTarget);
    for (const step of phase.steps ?? []) add(step.executionTarget);
  }
  return ids;
}

export function surfaceIdFor(environmentId: string, targetId: string): string {
  return `environment:${environmentId}:surface:${targetId}`;
}

export function parseSurfaceId(text: unknown): { environmentId: string; surfaceId: string } | null {
  if (typeof text !== "string") return null;
  const match = /^environment:([^:]+):surface:(.+)$/.exec(text);
  return match ? { environmentId: match[1], surfaceId: match[2] } : null;
}

// ---- capabilities and requests

export function isHostAccessCapability(value: unknown): value is HostAccessCapability {
  return typeof value === "string" && (HOST_ACCESS_CAPABILITIES as readonly string[]).includes(value);
}

export function requiredAccessFor(capability: HostAccessCapability): AccessLevel {
  if (capability === "host_file_write" || capability === "host_folder_write" || capability === "clipboard_export")
    return "write";
  return capability === "host_window_control" ? "control" : "read";
}

const FILE_CAPABILITIES = new Set<HostAccessCapability>([
  "host_file_read",
  "host_file_write",
  "host_folder_read",
  "host_folder_write",
]);

/** "/…", "X:\…", "X:/…" or a UNC path: the native bridge refuses everything else. */
function isAbsoluteHostPath(path: string): boolean {
  return path.startsWith("/") || /^[a-z]:[\\/]/i.test(path) || path.startsWith("\\\\");
}

/**
 * The request a host_bridge step's params make, or null. Grants name the resolved resource, which
 * the native bridge re-checks: an unresolved template or a relative file path never becomes one.
 */
export function parseBridgeRequest(
  params: unknown,
  context: { environmentId: string; missionId: string; stepId: string },
): BridgeRequest | null {
  if (typeof params !== "object" || params === null || Array.isArray(params)) return null;
  const source = params as Record<string, unknown>;
  const capability = typeof source.capability === "string" ? source.capability.trim() : "";
  if (!isHostAccessCapability(capability)) return null;
  const raw = [source.resourceId, source.path, source.windowId].find((value) => typeof value === "string");
  const resourceId = typeof raw === "string" ? raw.trim() : "";
  if (resourceId === "" || resourceId.includes("{{")) return null;
  if (FILE_CAPABILITIES.has(capability) && !isAbsoluteHostPath(resourceId)) return null;
  const asked = typeof source.access === "string" ? source.access.toLowerCase() : "";
  // Only the table's own levels: "constructor" or "__proto__" would be found on its prototype.
  const access: AccessLevel = Object.hasOwn(ACCESS_LEVELS, asked)
    ? (asked as AccessLevel)
    : requiredAccessFor(capability);
  return {
    environmentId: context.environmentId,
    missionId: context.missionId,
    stepId: context.stepId,
    capability,
    resourceId,
    access,
    ...(typeof source.reason === "string" ? { reason: source.reason } : {}),
  };
}

function normalisedResource(value: string): string {
  const trimmed = value.trim();
  if (!/^([a-z]:[\\/]|\\\\)/i.test(trimmed)) return trimmed;
  return trimmed.replace(/\//g, "\\").replace(/\\+$/, "").toLowerCase();
}

export function sameResource(a: string, b: string): boolean {
  const left = normalisedResource(a);
  return left !== "" && left === normalisedResource(b);
}

// ---- grants and decisions

export function isGrantUsable(grant: BridgeGrant, missionId?: string, now = Date.now()): boolean {
  if (grant.expiresAt !== undefined && !(Date.parse(grant.expiresAt) > now)) return false;
  if (grant.duration === "once" && grant.consumedAt !== undefined) return false;
  if (grant.duration === "mission" && (!missionId || missionId !== grant.missionId)) return false;
  return true;
}

export function grantMatches(grant: BridgeGrant, request: BridgeRequest, now = Date.now()): boolean {
  return (
    grant.environmentId === request.environmentId &&
    grant.capability === request.capability &&
    sameResource(grant.resourceId, request.resourceId) &&
    ACCESS_LEVELS[grant.access] >= ACCESS_LEVELS[request.access] &&
    ACCESS_LEVELS[request.access] >= ACCESS_LEVELS[requiredAccessFor(request.capability)] &&
    isGrantUsable(grant, request.missionId, now)
  );
}

export function decideBridgeAccess(
  record: BridgePolicyHolder,
  request: BridgeRequest,
  now = Date.now(),
): BridgeDecision {
  if (request.environmentId !== record.environmentId)
    return { kind: "denied", reason: "environment_bridge_denied: request is for another workspace." };
  const required = requiredAccessFor(request.capability);
  if (ACCESS_LEVELS[request.access] < ACCESS_LEVELS[required])
    return {
      kind: "denied",
      reason: `environment_bridge_denied: ${request.capability} needs ${required} access, request asked for ${request.access}.`,
    };
  const grant = record.bridgePolicy.grants.find((candidate) => grantMatches(candidate, request, now));
  if (grant) return { kind: "allowed", grant };
  if (record.bridgePolicy.default === "deny")
    return {
      kind: "denied",
      reason: `environment_bridge_denied: this workspace denies host access by policy (${request.capability} on ${request.resourceId}).`,
    };
  const why = request.reason ? ` — ${request.reason}` : "";
  return {
    kind: "requires_approval",
    reason: `environment_bridge_requires_approval: ${request.capability} (${request.access}) on ${request.resourceId}${why}`,
  };
}

let grantCounter = 0;
let receiptCounter = 0;

export function createGrant(request: BridgeRequest, duration: GrantDuration, now = Date.now()): BridgeGrant {
  grantCounter += 1;
  return {
    grantId: `grant_${now}_${grantCounter}`,
    environmentId: request.environmentId,
    capability: request.capability,
    resourceId: request.resourceId.trim(),
    access: request.access,
    duration,
    ...(duration === "mission" ? { missionId: request.missionId } : {}),
    createdAt: new Date(now).toISOString(),
  };
}

export function consumeGrant(grants: readonly BridgeGrant[], grantId: string, now = Date.now()): BridgeGrant[] {
  return grants.map((grant) =>
    grant.grantId === grantId && grant.duration === "once"
      ? { ...grant, consumedAt: new Date(now).toISOString() }
      : grant,
  );
}

export function pruneGrants(grants: readonly BridgeGrant[], missionId?: string, now = Date.now()): BridgeGrant[] {
  return grants.filter((grant) => {
    if (grant.duration === "once" && grant.consumedAt !== undefined) return false;
    if (missionId && grant.duration === "mission" && grant.missionId === missionId) return false;
    return !(grant.expiresAt !== undefined && !(Date.parse(grant.expiresAt) > now));
  });
}

export function createReceipt(
  request: Pick<BridgeRequest, "environmentId" | "missionId" | "stepId" | "resourceId" | "capability">,
  grantId: string,
  operation: string,
  result: BridgeReceipt["result"],
  artifactRefs?: string[],
  now = Date.now(),
): BridgeReceipt {
  receiptCounter += 1;
  return {
    receiptId: `receipt_${now}_${receiptCounter}`,
    environmentId: request.environmentId,
    missionId: request.missionId,
    stepId: request.stepId,
    grantId,
    resourceId: request.resourceId,
    capability: request.capability,
    operation,
    result,
    ...(artifactRefs && artifactRefs.length > 0 ? { artifactRefs: [...artifactRefs] } : {}),
    createdAt: new Date(now).toISOString(),
  };
}

/**
 * The arguments of the native file bridge for an allowed decision: the path the step asked for and
 * the resource the grant names, which the bridge checks the path against. Null for any refusal.
 */
export function hostFileCallArgs(
  request: Pick<BridgeRequest, "resourceId">,
  decision: BridgeDecision,
): { path: string; grantResourceId: string } | null {
  return decision.kind === "allowed" ? { path: request.resourceId, grantResourceId: decision.grant.resourceId } : null;
}
