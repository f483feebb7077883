// The modes and class availability the runtime reports, read leniently into the client's records.

import { systemClock } from "../../common/clock";
import { normalizeRuntimeBaseUrl } from "../../settings/baseUrls";
import type { ProviderFetch } from "../providerFetch";
import {
  RUNTIME_MODES,
  isBuiltinRuntimeModeId,
  isRuntimeClass,
  isRuntimeDisposition,
  parseRuntimeModelId,
  runtimeModeDisplayName,
  runtimeOutputKind,
  type RuntimeAvailability,
  type RuntimeClass,
  type RuntimeDisposition,
  type RuntimeOutputKind,
} from "../runtimeModes";
import { CorvantheRuntimeError, describeRuntimeError } from "./errors";
import { runtimeHeaders } from "./headers";
import { type RuntimeCallOptions, isAvailability, isObject, requestWithDeadline } from "./request";

const LIST_TIMEOUT_MS = 4000;

export interface RuntimeModeRecord {
  id: string;
  name: string;
  description: string;
  class: RuntimeClass | null;
  disposition: RuntimeDisposition;
  produces: RuntimeOutputKind;
  accepts: string[];
  availability: RuntimeAvailability;
  why?: string;
  source: "builtin" | "runtime";
  unknownToClient: boolean;
}

export const BUILTIN_RUNTIME_MODE_RECORDS: RuntimeModeRecord[] = RUNTIME_MODES.map((m) => ({
  ...m,
  accepts: [...m.accepts],
  availability: "ready",
  source: "builtin",
  unknownToClient: false,
}));

function producesFrom(value: unknown, cls: RuntimeClass | null): RuntimeOutputKind {
  if (value === "text" || value === "image" || value === "video" || value === "audio" || value === "vector")
    return value;
  if (value === "float array" || value === "floats" || value === "embedding") return "vector";
  if (typeof value === "string" && /json/i.test(value)) return "text";
  return runtimeOutputKind(cls);
}

async function getJsonOrThrow(fetchImpl: ProviderFetch, url: string, options: RuntimeCallOptions): Promise<unknown> {
  const response = await requestWithDeadline(
    fetchImpl,
    url,
    { method: "GET", headers: runtimeHeaders({ ...options, json: false }) },
    options.timeoutMs ?? LIST_TIMEOUT_MS,
  );
  const text = await response.text();
  if (!response.ok) throw new CorvantheRuntimeError(describeRuntimeError(response.status, text));
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

export async function listRuntimeModes(baseUrl: string, options: RuntimeCallOptions): Promise<RuntimeModeRecord[]> {
  const json = await getJsonOrThrow(options.fetchImpl, `${normalizeRuntimeBaseUrl(baseUrl)}/models`, options);
  const data = isObject(json) && Array.isArray(json.data) ? json.data : [];
  const modes: RuntimeModeRecord[] = [];
  for (const item of data) {
    if (!isObject(item) || typeof item.id !== "string") continue;
    const id = item.id.trim();
    if (!(id === "corvanthe" || id.startsWith("corvanthe/") || id.startsWith("corvanthe-"))) continue;
    const ext = isObject(item.corvanthe) ? item.corvanthe : {};
    const parsed = parseRuntimeModelId(id);
    const cls: RuntimeClass | null = isRuntimeClass(ext.class) ? ext.class : (parsed?.class ?? null);
    const disposition: RuntimeDisposition = isRuntimeDisposition(ext.disposition)
      ? ext.disposition
      : (parsed?.disposition ?? "auto");
    const record: RuntimeModeRecord = {
      id,
      name: typeof ext.name === "string" && ext.name ? ext.name : runtimeModeDisplayName(cls, disposition),
      description: typeof ext.description === "string" ? ext.description : "",
      class: cls,
      disposition,
      produces: producesFrom(ext.produces, cls),
      accepts: Array.isArray(ext.accepts) ? ext.accepts.filter((a): a is string => typeof a === "string") : [],
      availability: isAvailability(ext.availability) ? ext.availability : "ready",
      source: "runtime",
      unknownToClient: !isBuiltinRuntimeModeId(id),
    };
    if (typeof ext.why === "string" && ext.why) record.why = ext.why;
    modes.push(record);
  }
  return modes;
}

export interface ClassAvailabilityEntry {
  class: RuntimeClass;
  availability: RuntimeAvailability;
  lane?: string;
  why?: string;
}

export interface ClassAvailabilitySnapshot {
  classes: Partial<Record<RuntimeClass, ClassAvailabilityEntry>>;
  fetchedAt: number;
  envelope?: Record<string, unknown>;
}

function availabilityFromLane(lane: string | undefined): RuntimeAvailability {
  switch (lane) {
    case "ready":
      return "ready";
    case "starting":
    case "parked":
    case "declared":
    case "admittable":
      return "admittable";
    case "cloud":
      return "cloud";
    default:
      return "unavailable";
  }
}

export async function fetchRuntimeClasses(
  baseUrl: string,
  options: RuntimeCallOptions & { now?: () => number },
): Promise<ClassAvailabilitySnapshot> {
  const json = await getJsonOrThrow(
    options.fetchImpl,
    `${normalizeRuntimeBaseUrl(baseUrl)}/corvanthe/classes`,
    options,
  );
  const root = isObject(json) ? json : undefined;
  const source: unknown = root?.classes ?? root?.data ?? json;
  const pairs: Array<[unknown, unknown]> = Array.isArray(source)
    ? source.map((item) => [isObject(item) ? (typeof item.class === "string" ? item.class : item.id) : undefined, item])
    : isObject(source)
      ? Object.entries(source)
      : [];
  const classes: ClassAvailabilitySnapshot["classes"] = {};
  for (const [name, item] of pairs) {
    if (!isRuntimeClass(name)) continue;
    const entry = isObject(item) ? item : {};
    const lane =
      typeof entry.lane === "string" ? entry.lane : typeof entry.state === "string" ? entry.state : undefined;
    const out: ClassAvailabilityEntry = {
      class: name,
      availability: isAvailability(entry.availability) ? entry.availability : availabilityFromLane(lane),
    };
    if (lane !== undefined) out.lane = lane;
    if (typeof entry.why === "string") out.why = entry.why;
    classes[name] = out;
  }
  const snapshot: ClassAvailabilitySnapshot = { classes, fetchedAt: (options.now ?? systemClock.now)() };
  if (root && isObject(root.envelope)) snapshot.envelope = root.envelope;
  return snapshot;
}
