// Client of the maker's model runtime on this machine or the LAN: headers, health probes and
// auto-detection, modes and classes, the chat call with its rate-limit back-off, error texts,
// and the status store that the settings views watch.

import { DEFAULT_RUNTIME_CREDENTIAL } from "../shell/settingsRecord";
import { DEFAULT_RUNTIME_BASE_URL, normalizeRuntimeBaseUrl, runtimeHostRoot } from "./baseUrls";
import { provider_fetch, type ProviderFetch } from "./providerFetch";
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
  type RuntimeRoute,
} from "./runtimeModes";

export { normalizeRuntimeBaseUrl };

export const RUNTIME_AUTO_DETECT_CANDIDATES = [
  "http://127.0.0.1:8088/v1",
  "http://localhost:8088/v1",
  "http://[::1]:8088/v1",
  "http://localhost:8787/v1",
  "http://127.0.0.1:8787/v1",
  "http://localhost:11434/v1",
  "http://127.0.0.1:11434/v1",
];
export const DEFAULT_RUNTIME_APP = "corvanthe-halyx";
const PROBE_TIMEOUT_MS = 1500;
const AUTO_DETECT_TIMEOUT_MS = 900;
const SECRET_CHECK_TIMEOUT_MS = 2500;
const LIST_TIMEOUT_MS = 4000;
const CHAT_TIMEOUT_MS = 600000;
const RATE_LIMIT_WAITS_MS = [2000, 4000, 8000];
const CLASSES_FRESH_MS = 30000;

export const SCHEMA_INSTRUCTION = "\n\nIMPORTANT: You must respond ONLY with valid JSON matching this schema:\n";
export function withSchemaInstruction(prompt: string, schema: unknown): string {
  return schema === undefined || schema === null ? prompt : `${prompt}${SCHEMA_INSTRUCTION}${JSON.stringify(schema, null, 2)}`;
}

const AVAILABILITIES: RuntimeAvailability[] = ["ready", "admittable", "cloud", "unavailable"];
const isAvailability = (v: unknown): v is RuntimeAvailability =>
  typeof v === "string" && (AVAILABILITIES as string[]).includes(v);
const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

export interface RuntimeCallOptions {
  fetchImpl?: ProviderFetch;
  timeoutMs?: number;
  secretKey?: string;
  /** Sent as the bearer credential when the secret key is blank (a settings field). */
  defaultCredential?: string;
}

export interface RuntimeHeaderOptions {
  secretKey?: string;
  defaultCredential?: string;
  app?: string;
  json?: boolean;
  mode?: string;
  intent?: string;
  accept?: string[];
  cluster?: string;
  persist?: boolean;
}

export function safeRuntimeAppName(app: string | undefined): string {
  const safe = (app ?? "")
    .trim()
    .replace(/\s+/g, "-")
    .replace(/[^A-Za-z0-9._-]/g, "")
    .slice(0, 64);
  return safe || DEFAULT_RUNTIME_APP;
}

export function runtimeHeaders(options: RuntimeHeaderOptions = {}): Record<string, string> {
  const secret = (options.secretKey ?? "").trim();
  const credential = secret || (options.defaultCredential ?? "").trim() || DEFAULT_RUNTIME_CREDENTIAL;
  const headers: Record<string, string> = {
    Authorization: `Bearer ${credential}`,
    "corvanthe-app": safeRuntimeAppName(options.app),
    "corvanthe-scope": "user",
  };
  if (options.json !== false) headers["Content-Type"] = "application/json";
  if (options.mode) headers["corvanthe-mode"] = options.mode;
  if (options.intent) headers["corvanthe-intent"] = options.intent;
  if (options.accept && options.accept.length > 0) headers["corvanthe-accept"] = options.accept.join(",");
  if (options.cluster) headers["corvanthe-cluster"] = options.cluster;
  if (options.persist) headers["corvanthe-persist"] = "1";
  return headers;
}

// Every request has a deadline: an abort after the time-out, and the same value for the adapter.
async function requestWithDeadline(
  fetchImpl: ProviderFetch,
  url: string,
  init: RequestInit,
  timeoutMs: number,
): Promise<Response> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), timeoutMs);
  try {
    return await fetchImpl(url, { ...init, signal: controller.signal, timeoutMs });
  } finally {
    clearTimeout(timer);
  }
}

async function readJson(response: Response): Promise<unknown> {
  try {
    return JSON.parse(await response.text());
  } catch {
    return undefined;
  }
}

function isRuntimeModeId(id: unknown): boolean {
  if (typeof id !== "string") return false;
  const t = id.trim();
  return t === "corvanthe" || t.startsWith("corvanthe/");
}

function listsRuntimeMode(json: unknown): boolean {
  const data = isObject(json) ? json.data : undefined;
  return Array.isArray(data) && data.some((item) => isObject(item) && isRuntimeModeId(item.id));
}

export type ProbeResult = { ok: true; via: string } | { ok: false; unauthorized?: boolean };

/** With `anonymous`, the probe sends no credential at all (used for addresses not yet known to be the runtime). */
export async function probeRuntime(
  baseUrl: string,
  options: RuntimeCallOptions & { anonymous?: boolean } = {},
): Promise<ProbeResult> {
  const fetchImpl = options.fetchImpl ?? provider_fetch;
  const timeoutMs = options.timeoutMs ?? PROBE_TIMEOUT_MS;
  const base = normalizeRuntimeBaseUrl(baseUrl);
  const root = runtimeHostRoot(base);
  const headers = runtimeHeaders({ ...options, json: false });
  if (options.anonymous) delete headers.Authorization;
  let refused = false;
  const targets: Array<[string, string]> = [
    [`${root}/healthz`, "healthz"],
    [`${root}/health`, "health"],
    [`${root}/ready`, "ready"],
    [`${base}/healthz`, "base-healthz"],
  ];
  for (const [url, via] of targets) {
    try {
      const response = await requestWithDeadline(fetchImpl, url, { method: "GET", headers }, timeoutMs);
      if (response.ok) return { ok: true, via };
      if (response.status === 401 || response.status === 403) refused = true;
    } catch {
      // try the next address
    }
  }
  try {
    const response = await requestWithDeadline(fetchImpl, `${base}/models`, { method: "GET", headers }, timeoutMs);
    if (response.status === 401 || response.status === 403) return { ok: false, unauthorized: true };
    if (response.ok && listsRuntimeMode(await readJson(response))) return { ok: true, via: "models" };
  } catch {
    // unreachable
  }
  return refused ? { ok: false, unauthorized: true } : { ok: false };
}

export async function autoDetectRuntime(
  configuredBaseUrl: string | undefined,
  options: RuntimeCallOptions = {},
): Promise<string | null> {
  const configured = (configuredBaseUrl ?? "").trim() ? normalizeRuntimeBaseUrl(configuredBaseUrl) : null;
  const candidates: string[] = [];
  for (const c of [...(configured ? [configured] : []), ...RUNTIME_AUTO_DETECT_CANDIDATES]) {
    const normalised = normalizeRuntimeBaseUrl(c);
    if (!candidates.includes(normalised)) candidates.push(normalised);
  }
  for (const candidate of candidates) {
    // The secret goes only to the address the user configured; fixed addresses, which other
    // model servers also use, are probed without it.
    const probe = await probeRuntime(candidate, {
      ...options,
      timeoutMs: options.timeoutMs ?? AUTO_DETECT_TIMEOUT_MS,
      anonymous: candidate !== configured,
    });
    if (probe.ok || probe.unauthorized) return candidate;
  }
  return null;
}

export type SecretCheck = { ok: true; reason: "accepted" } | { ok: false; reason: "rejected" | "unreachable" };

export async function checkRuntimeSecret(
  baseUrl: string,
  secret: string,
  options: RuntimeCallOptions = {},
): Promise<SecretCheck> {
  const fetchImpl = options.fetchImpl ?? provider_fetch;
  const base = normalizeRuntimeBaseUrl(baseUrl);
  try {
    const response = await requestWithDeadline(
      fetchImpl,
      `${base}/models`,
      { method: "GET", headers: runtimeHeaders({ ...options, secretKey: secret, json: false }) },
      options.timeoutMs ?? SECRET_CHECK_TIMEOUT_MS,
    );
    if (response.status === 401 || response.status === 403) return { ok: false, reason: "rejected" };
    if (!response.ok) return { ok: false, reason: "unreachable" };
    return listsRuntimeMode(await readJson(response)) ? { ok: true, reason: "accepted" } : { ok: false, reason: "unreachable" };
  } catch {
    return { ok: false, reason: "unreachable" };
  }
}

// ---- errors

export const RUNTIME_ERROR_TEXTS = {
  class_not_ready:
    "No model of this class is serving and this mode will not wait. Try the same mode without .fast, or a mode that can load one.",
  class_no_capacity:
    "A model of this class would fit only if something were stopped. Free memory in Corvanthe or pick a smaller mode.",
  class_no_route: "This box cannot serve this class at all. Activate a fleet that can, or add a provider key in Corvanthe.",
  class_gated: "This modality is switched off in Corvanthe (Setup › Media). Enable it there.",
  class_floor_blocked:
    "Every route for this class is above your privacy floor in Corvanthe. Lower the floor or choose a .local mode.",
  class_endpoint_mismatch: "The request named two different classes. Pick one mode.",
  class_unknown: "Unknown class in the mode id. Pick a listed Corvanthe mode.",
  mode_not_permitted: "Corvanthe does not allow this app to use that mode. Widen the app's mode set in Corvanthe.",
  plan_too_deep: "This request needs more model classes in sequence than one call allows. Split the request.",
  admission_timed_out: "A model was still loading when the request timed out. It is still loading — retry in a moment.",
  fusion_single_core: "Fusion is not available on a class that runs one core at a time. Use .auto or .deep instead.",
  cluster_unbound: "corvanthe/cluster needs a named cluster. Pick one in Corvanthe or use a different mode.",
  curator_unbound: "That cluster has no curator bound. Bind one in Corvanthe.",
  curator_lane_missing: "The bound curator lane is no longer on this box. Re-bind the cluster in Corvanthe.",
  curator_window_too_small: "The bound curator's context window is below the curator floor. Bind a larger curator.",
  cluster_class_unsupported: "Cluster mode cannot serve vision, perception, transcribe or embed. Use a different mode.",
  cluster_busy: "Another curation of that cluster is running. Retry shortly.",
  persist_not_permitted: "Corvanthe does not allow this app to write to the night's ledger.",
  artifact_expired: "The artifact expired. Re-run the request.",
  no_provider_configured:
    "Corvanthe Runtime has no provider configured. Add a provider key or download a local model in Corvanthe.",
  runtime_model_missing:
    "Corvanthe Runtime has no model that can serve this request. Download a local model or add a provider in Corvanthe.",
  engine_timeout: "Corvanthe Runtime timed out. Retry, or pick a faster mode.",
  unauthorized:
    "Corvanthe Runtime rejected the secret key. Copy the runtime's secret from Corvanthe into Settings → API Keys → Corvanthe Runtime.",
  rate_limited: "Corvanthe Runtime is rate limiting requests. Wait a moment and retry.",
  unreachable:
    "Corvanthe Runtime is not running or is unreachable (on another machine: check it is up and that this PC can reach it on the network). Start Corvanthe, then use Recheck / Auto Detect in Settings → API Keys → Corvanthe Runtime.",
  lane_lacks_vision:
    "the runtime routed this screenshot to a model lane that cannot read images (no vision projector / mmproj loaded). A retry usually lands on the vision lane; if it keeps happening, load the vision model's mmproj in Corvanthe or pin Vision to corvanthe/vision (auto), which may wait for the vision lane instead of substituting.",
  lane_stalled:
    "the runtime's model lane did not start answering in time — it is usually still busy with earlier requests. Wait a minute before retrying (an immediate retry queues behind the stalled work), or ask the Corvanthe host to restart that lane.",
  unknown: "Corvanthe Runtime returned an error.",
} as const;

export type RuntimeErrorCode = keyof typeof RUNTIME_ERROR_TEXTS;
const isErrorCode = (v: unknown): v is RuntimeErrorCode => typeof v === "string" && Object.hasOwn(RUNTIME_ERROR_TEXTS, v);

export interface RuntimeErrorInfo {
  code: RuntimeErrorCode;
  status: number;
  runtimeMessage?: string;
  fix: string[];
  cls?: string;
  clusterCandidates?: unknown[];
  message: string;
}

export class CorvantheRuntimeError extends Error {
  constructor(readonly info: RuntimeErrorInfo) {
    super(info.message);
    this.name = "CorvantheRuntimeError";
  }
}

export function describeRuntimeError(status: number, bodyText: string): RuntimeErrorInfo {
  let json: unknown;
  try {
    json = JSON.parse(bodyText);
  } catch {
    json = undefined;
  }
  const root = isObject(json) ? json : {};
  const errorObject = isObject(root.error) ? root.error : {};
  const rawCode = typeof errorObject.code === "string" ? errorObject.code : undefined;
  const runtimeMessage =
    typeof errorObject.message === "string" && errorObject.message.trim() ? errorObject.message.trim() : undefined;
  const extension = isObject(root.corvanthe) ? root.corvanthe : isObject(errorObject.corvanthe) ? errorObject.corvanthe : {};
  const fix = Array.isArray(extension.fix) ? extension.fix.filter((f): f is string => typeof f === "string") : [];

  const raw = bodyText.toLowerCase();
  let code: RuntimeErrorCode;
  if (isErrorCode(rawCode)) code = rawCode;
  else if (raw.includes("image input is not supported") || /\bmmproj\b/.test(raw)) code = "lane_lacks_vision";
  else if (raw.includes("no configured vision-capable model") || raw.includes("image attachments but no")) code = "class_no_route";
  else if (raw.includes("ttfb_timeout")) code = "lane_stalled";
  else if (status === 401 || status === 403) code = "unauthorized";
  else if (status === 429 || /\b429\b/.test(raw) || raw.includes("quota") || raw.includes("resource_exhausted"))
    code = "rate_limited";
  else if (status === 504) code = "engine_timeout";
  else code = "unknown";

  const text = RUNTIME_ERROR_TEXTS[code];
  const parts = [`Corvanthe Runtime: ${text}`];
  if (runtimeMessage) {
    if (code === "unknown") parts.push(runtimeMessage);
    else if (!text.includes(runtimeMessage)) parts.push(`(${runtimeMessage})`);
  }
  if (fix.length > 0) parts.push(`Fix: ${fix.join(" · ")}`);
  parts.push(`[${code} · HTTP ${status}]`);
  const info: RuntimeErrorInfo = { code, status, fix, message: parts.join(" ") };
  if (runtimeMessage) info.runtimeMessage = runtimeMessage;
  if (typeof extension.class === "string") info.cls = extension.class;
  if (Array.isArray(extension.candidates)) info.clusterCandidates = extension.candidates;
  return info;
}

function transportError(code: "engine_timeout" | "unreachable"): CorvantheRuntimeError {
  return new CorvantheRuntimeError({
    code,
    status: 0,
    fix: [],
    message: `Corvanthe Runtime: ${RUNTIME_ERROR_TEXTS[code]} [${code}]`,
  });
}

// ---- modes and classes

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
  if (value === "text" || value === "image" || value === "video" || value === "audio" || value === "vector") return value;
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

export async function listRuntimeModes(baseUrl: string, options: RuntimeCallOptions = {}): Promise<RuntimeModeRecord[]> {
  const json = await getJsonOrThrow(options.fetchImpl ?? provider_fetch, `${normalizeRuntimeBaseUrl(baseUrl)}/models`, options);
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
  options: RuntimeCallOptions & { now?: () => number } = {},
): Promise<ClassAvailabilitySnapshot> {
  const json = await getJsonOrThrow(
    options.fetchImpl ?? provider_fetch,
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
    const lane = typeof entry.lane === "string" ? entry.lane : typeof entry.state === "string" ? entry.state : undefined;
    const out: ClassAvailabilityEntry = {
      class: name,
      availability: isAvailability(entry.availability) ? entry.availability : availabilityFromLane(lane),
    };
    if (lane !== undefined) out.lane = lane;
    if (typeof entry.why === "string") out.why = entry.why;
    classes[name] = out;
  }
  const snapshot: ClassAvailabilitySnapshot = { classes, fetchedAt: (options.now ?? Date.now)() };
  if (root && isObject(root.envelope)) snapshot.envelope = root.envelope;
  return snapshot;
}

// ---- chat

export interface RuntimeArtifact {
  kind: "image" | "audio" | "video" | "file";
  url: string;
  mime?: string;
  id?: string;
  expiresAt?: string;
}

export interface RuntimeChatAnswer {
  text: string;
  artifacts: RuntimeArtifact[];
  meta?: Record<string, unknown>;
  routedModel?: string;
}

export interface RuntimeChatOptions {
  baseUrl: string;
  secretKey?: string;
  defaultCredential?: string;
  appId?: string;
  route: RuntimeRoute;
  prompt: string;
  systemInstruction?: string;
  imageBase64?: string;
  schema?: unknown;
  timeoutMs?: number;
  temperature?: number;
  maxTokens?: number;
  fetchImpl?: ProviderFetch;
  sleep?: (ms: number) => Promise<void>;
}

const NETWORK_FAILURE = /failed to fetch|load failed|networkerror|econnrefused|fetch failed|network request failed/i;

export function imageDataUrl(image: string): string {
  return image.startsWith("data:") ? image : `data:image/png;base64,${image}`;
}

function urlOf(value: unknown): string | undefined {
  if (typeof value === "string") return value;
  if (isObject(value) && typeof value.url === "string") return value.url;
  return undefined;
}

function artifactFrom(kind: RuntimeArtifact["kind"], url: string, item: Record<string, unknown>): RuntimeArtifact {
  const artifact: RuntimeArtifact = { kind, url };
  if (typeof item.mime === "string") artifact.mime = item.mime;
  if (typeof item.id === "string") artifact.id = item.id;
  if (typeof item.expires_at === "string") artifact.expiresAt = item.expires_at;
  return artifact;
}

function readChatAnswer(json: unknown): RuntimeChatAnswer {
  const root = isObject(json) ? json : {};
  const choice = Array.isArray(root.choices) && isObject(root.choices[0]) ? root.choices[0] : {};
  const content = isObject(choice.message) ? choice.message.content : undefined;
  let text = "";
  const artifacts: RuntimeArtifact[] = [];
  if (typeof content === "string") text = content;
  else if (Array.isArray(content)) {
    for (const item of content) {
      if (!isObject(item)) continue;
      const type = item.type;
      if (type === "text") {
        if (typeof item.text === "string") text += item.text;
        continue;
      }
      if (type === "image_url" || type === "output_image") {
        const url = urlOf(item.image_url) ?? urlOf(item.url);
        if (url) artifacts.push(artifactFrom("image", url, item));
      } else if (type === "audio" || type === "output_audio" || type === "audio_url") {
        const url = urlOf(item.audio_url) ?? urlOf(item.audio) ?? urlOf(item.url);
        if (url) artifacts.push(artifactFrom("audio", url, item));
      } else if (type === "video" || type === "video_url") {
        const url = urlOf(item.video_url) ?? urlOf(item.video) ?? urlOf(item.url);
        if (url) artifacts.push(artifactFrom("video", url, item));
      } else if (typeof item.url === "string") {
        artifacts.push(artifactFrom("file", item.url, item));
      }
    }
  }
  const answer: RuntimeChatAnswer = { text, artifacts };
  if (isObject(root.corvanthe)) {
    answer.meta = root.corvanthe;
    const extra = Array.isArray(root.corvanthe.artifacts) ? root.corvanthe.artifacts : [];
    for (const item of extra) {
      if (!isObject(item) || typeof item.url !== "string") continue;
      if (artifacts.some((a) => a.url === item.url)) continue;
      const kind = item.kind === "image" || item.kind === "audio" || item.kind === "video" ? item.kind : "file";
      artifacts.push(artifactFrom(kind, item.url, item));
    }
  }
  if (typeof root.model === "string") answer.routedModel = root.model;
  return answer;
}

export async function runtimeChat(options: RuntimeChatOptions): Promise<RuntimeChatAnswer> {
  const fetchImpl = options.fetchImpl ?? provider_fetch;
  const sleep = options.sleep ?? ((ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms)));
  const hasSchema = options.schema !== undefined && options.schema !== null;
  const headers = runtimeHeaders({
    secretKey: options.secretKey,
    defaultCredential: options.defaultCredential,
    app: options.appId,
    mode: options.route.modeHeader,
  });
  const messages: unknown[] = [];
  if (options.systemInstruction) messages.push({ role: "system", content: options.systemInstruction });
  const parts: unknown[] = [{ type: "text", text: withSchemaInstruction(options.prompt, hasSchema ? options.schema : undefined) }];
  if (options.imageBase64) parts.push({ type: "image_url", image_url: { url: imageDataUrl(options.imageBase64) } });
  messages.push({ role: "user", content: parts });
  const body = JSON.stringify({
    model: options.route.model,
    messages,
    stream: false,
    temperature: options.temperature ?? 0.7,
    max_tokens: options.maxTokens ?? (hasSchema ? 16384 : 2048),
  });
  const url = `${normalizeRuntimeBaseUrl(options.baseUrl)}/chat/completions`;
  for (let retry = 0; ; retry++) {
    let response: Response;
    try {
      response = await requestWithDeadline(fetchImpl, url, { method: "POST", headers, body }, options.timeoutMs ?? CHAT_TIMEOUT_MS);
    } catch (error) {
      if (error instanceof Error && error.name === "AbortError") throw transportError("engine_timeout");
      if (error instanceof Error && (error.name === "TypeError" || NETWORK_FAILURE.test(error.message)))
        throw transportError("unreachable");
      throw error;
    }
    const text = await response.text();
    if (response.ok) {
      let json: unknown;
      try {
        json = JSON.parse(text);
      } catch {
        json = undefined;
      }
      return readChatAnswer(json);
    }
    const info = describeRuntimeError(response.status, text);
    if (info.code === "rate_limited" && retry < RATE_LIMIT_WAITS_MS.length) {
      await sleep(RATE_LIMIT_WAITS_MS[retry]);
      continue;
    }
    throw new CorvantheRuntimeError(info);
  }
}

export function runtimeReplyText(answer: RuntimeChatAnswer): string {
  if (answer.artifacts.length === 0) return answer.text;
  const block = ["[Corvanthe artifacts]", ...answer.artifacts.map((a) => `${a.kind}: ${a.url}`)].join("\n");
  return answer.text.trim() ? `${answer.text}\n\n${block}` : block;
}

// ---- status store

export type RuntimeHealth = "unknown" | "checking" | "online" | "offline";

export interface RuntimeStatusSnapshot {
  baseUrl: string;
  health: RuntimeHealth;
  unauthorized: boolean;
  modes: RuntimeModeRecord[];
  modesFromRuntime: boolean;
  classes: ClassAvailabilitySnapshot | null;
  lastProbeAt: number | null;
}

export interface RuntimeStatusDeps {
  now: () => number;
  fetchImpl?: ProviderFetch;
  defaultCredential?: () => string;
}

function initialSnapshot(): RuntimeStatusSnapshot {
  return {
    baseUrl: DEFAULT_RUNTIME_BASE_URL,
    health: "unknown",
    unauthorized: false,
    modes: BUILTIN_RUNTIME_MODE_RECORDS,
    modesFromRuntime: false,
    classes: null,
    lastProbeAt: null,
  };
}

export class RuntimeStatusStore {
  private snapshot = initialSnapshot();
  private readonly listeners = new Set<(s: RuntimeStatusSnapshot) => void>();
  private inFlight: { key: string; promise: Promise<RuntimeStatusSnapshot> } | null = null;
  private generation = 0;

  constructor(private deps: RuntimeStatusDeps) {}

  /** Lets the composition module supply the settings-backed credential once settings exist. */
  configure(deps: Partial<RuntimeStatusDeps>): void {
    this.deps = { ...this.deps, ...deps };
  }

  getSnapshot = (): RuntimeStatusSnapshot => this.snapshot;

  subscribe = (listener: (s: RuntimeStatusSnapshot) => void): (() => void) => {
    this.listeners.add(listener);
    this.safeCall(listener);
    return () => this.listeners.delete(listener);
  };

  set(partial: Partial<RuntimeStatusSnapshot>): void {
    this.snapshot = { ...this.snapshot, ...partial };
    for (const listener of [...this.listeners]) this.safeCall(listener);
  }

  classAvailability(): Partial<Record<RuntimeClass, RuntimeAvailability>> | undefined {
    const classes = this.snapshot.classes?.classes;
    if (!classes || Object.keys(classes).length === 0) return undefined;
    const out: Partial<Record<RuntimeClass, RuntimeAvailability>> = {};
    for (const [name, entry] of Object.entries(classes)) if (entry) out[name as RuntimeClass] = entry.availability;
    return out;
  }

  reset(): void {
    this.generation++;
    this.inFlight = null;
    this.snapshot = initialSnapshot();
    for (const listener of [...this.listeners]) this.safeCall(listener);
  }

  /**
   * Joins a refresh in flight only for the same address and secret; any newer refresh
   * supersedes older ones, whose results are then dropped.
   */
  refresh(
    baseUrl: string,
    secret: string,
    options: { force?: boolean; fetchImpl?: ProviderFetch } = {},
  ): Promise<RuntimeStatusSnapshot> {
    const base = normalizeRuntimeBaseUrl(baseUrl);
    const key = `${base}\n${secret.trim()}`;
    if (this.inFlight && !options.force && this.inFlight.key === key) return this.inFlight.promise;
    const generation = ++this.generation;
    const promise = this.runRefresh(base, secret, generation, options).finally(() => {
      if (this.inFlight?.promise === promise) this.inFlight = null;
    });
    this.inFlight = { key, promise };
    return promise;
  }

  private async runRefresh(
    base: string,
    secret: string,
    generation: number,
    options: { force?: boolean; fetchImpl?: ProviderFetch },
  ): Promise<RuntimeStatusSnapshot> {
    const current = () => generation === this.generation;
    const call: RuntimeCallOptions = {
      fetchImpl: options.fetchImpl ?? this.deps.fetchImpl,
      secretKey: secret,
      defaultCredential: this.deps.defaultCredential?.(),
    };
    const previousBase = this.snapshot.baseUrl;
    this.set({ baseUrl: base, health: "checking" });
    const probe = await probeRuntime(base, call);
    if (!current()) return this.snapshot;
    if (!probe.ok) {
      this.set({ health: "offline", unauthorized: probe.unauthorized === true, lastProbeAt: this.deps.now(), classes: null });
      return this.snapshot;
    }
    let unauthorized = false;
    let modes = this.snapshot.modes;
    let modesFromRuntime = this.snapshot.modesFromRuntime;
    try {
      const listed = await listRuntimeModes(base, call);
      if (listed.length > 0) {
        modes = listed;
        modesFromRuntime = true;
      }
    } catch (error) {
      if (error instanceof CorvantheRuntimeError && error.info.code === "unauthorized") unauthorized = true;
    }
    if (!current()) return this.snapshot;
    let classes = this.snapshot.classes;
    if (!classes || previousBase !== base || this.deps.now() - classes.fetchedAt > CLASSES_FRESH_MS || options.force) {
      try {
        classes = await fetchRuntimeClasses(base, { ...call, now: this.deps.now });
      } catch {
        // keep the previous snapshot
      }
      if (!current()) return this.snapshot;
    }
    this.set({ health: "online", unauthorized, modes, modesFromRuntime, classes, lastProbeAt: this.deps.now() });
    return this.snapshot;
  }

  private safeCall(listener: (s: RuntimeStatusSnapshot) => void): void {
    try {
      listener(this.snapshot);
    } catch {
      // a throwing listener never breaks the store
    }
  }
}

export const runtimeStatusStore = new RuntimeStatusStore({ now: () => Date.now() });
