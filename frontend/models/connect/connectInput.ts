// Quick Connect: reading a connect link, a setup block or a connect document, choosing the
// endpoint that accepts the key, and the lines that tell the user what happened. Pure functions;
// the network is passed in.

import { normalizeRuntimeBaseUrl, runtimeHostRoot } from "../../settings/baseUrls";
import type { ProviderFetch } from "../providerFetch";
import { runtimeHeaders } from "../runtime/headers";
import type { SecretCheck } from "../runtime/probe";
import { isObject, readJson, requestWithDeadline } from "../runtime/request";
import { parseRuntimeModelId, producesText } from "../runtimeModes";

export const DEFAULT_CONNECT_MODEL = "corvanthe/auto";
export const DISPOSITION_MODES = [
  "corvanthe/auto",
  "corvanthe/fast",
  "corvanthe/deep",
  "corvanthe/cheap",
  "corvanthe/local",
  "corvanthe/fusion",
];
export const SETUP_BLOCK_HEADING = "Corvanthe Runtime OpenAI-compatible setup";
export const CONNECT_CHECK_TIMEOUT_MS = 2500;

export type ConnectKind = "link" | "setup" | "document";
export type ConnectSource = "field" | "paste" | "clipboard" | "image" | "camera";
export type ConnectOutcome = "accepted" | "rejected" | "unreachable";
export type EndpointScope = "local" | "lan";

export interface ConnectEndpoint {
  scope: EndpointScope;
  reachableFrom: string;
  iface?: string;
  address?: string;
  origin: string;
  baseUrl: string;
  connectUrl?: string;
}

export interface ParsedConnectInput {
  kind: ConnectKind;
  candidates: ConnectEndpoint[];
  apiKey: string;
  model: string;
  models: string[];
  /** Only a link that named an application. */
  app?: string;
}

export interface ConnectHotspot {
  enabled: boolean;
  starting: boolean;
  port?: number;
  wouldServe: { iface: string; address: string; url: string }[];
}

export interface ConnectDocument {
  version: number;
  apiKey: string;
  model: string;
  models: string[];
  endpoints: ConnectEndpoint[];
  source: "page" | "server";
  hotspot?: ConnectHotspot;
  qr?: { scope: EndpointScope; text: string; note?: string };
}

export interface QuickConnectResult {
  kind: ConnectKind;
  source: ConnectSource;
  baseUrl: string;
  keyMasked: string;
  model: string;
  app?: string;
  outcome: ConnectOutcome;
  scope: EndpointScope;
}

// ---- hosts

export function hostOfUrl(url: string): string {
  try {
    return new URL(url).hostname.toLowerCase();
  } catch {
    return "";
  }
}

export function isLoopbackHost(host: string): boolean {
  const h = host.toLowerCase();
  return (
    h === "localhost" ||
    h === "127.0.0.1" ||
    h === "[::1]" ||
    h === "::1" ||
    h === "0.0.0.0" ||
    h.startsWith("127.") ||
    h.endsWith(".localhost")
  );
}

const hasHttpScheme = (text: string) => /^https?:\/\//i.test(text);

function endpointFrom(base: string, extra: Partial<ConnectEndpoint> & { scopeHint?: unknown }): ConnectEndpoint | null {
  if (!hasHttpScheme(base)) return null;
  const baseUrl = normalizeRuntimeBaseUrl(base);
  const scope: EndpointScope = extra.scopeHint === "lan" ? "lan" : isLoopbackHost(hostOfUrl(baseUrl)) ? "local" : "lan";
  const endpoint: ConnectEndpoint = {
    scope,
    reachableFrom: extra.reachableFrom || (scope === "local" ? "this computer" : "this network"),
    origin: runtimeHostRoot(baseUrl),
    baseUrl,
  };
  if (extra.iface) endpoint.iface = extra.iface;
  if (extra.address) endpoint.address = extra.address;
  if (extra.connectUrl) endpoint.connectUrl = extra.connectUrl;
  return endpoint;
}

const localFirst = (list: ConnectEndpoint[]) => [
  ...list.filter((e) => e.scope === "local"),
  ...list.filter((e) => e.scope === "lan"),
];

const text = (value: unknown): string => (typeof value === "string" ? value.trim() : "");

// ---- the three formats

export interface ConnectLink {
  origin: string;
  baseUrl: string;
  apiKey: string;
  model: string;
  app: string;
  appFromLink: boolean;
  healthUrl: string;
}

export function parseConnectLink(input: string, defaultApp?: string): ConnectLink | null {
  let url: URL;
  try {
    url = new URL(input.trim());
  } catch {
    return null;
  }
  if (url.protocol !== "http:" && url.protocol !== "https:") return null;
  if (url.pathname !== "/connect" && url.pathname !== "/connect/") return null;
  const params = new URLSearchParams(url.hash.replace(/^#/, ""));
  const apiKey = (params.get("k") ?? "").trim();
  if (!apiKey) return null;
  const model = (params.get("m") ?? "").trim() || DEFAULT_CONNECT_MODEL;
  const named = (params.get("n") ?? "").trim();
  return {
    origin: url.origin,
    baseUrl: `${url.origin}/v1`,
    apiKey,
    model,
    app: named || defaultApp || "corvanthe-halyx",
    appFromLink: named.length > 0,
    healthUrl: `${url.origin}/healthz`,
  };
}

function parseSetupBlock(input: string): ParsedConnectInput | null {
  const lines = input.split(/\r?\n/).map((line) => line.trim());
  const first = lines.findIndex((line) => line.length > 0);
  if (first < 0 || lines[first] !== SETUP_BLOCK_HEADING) return null;
  const fields = new Map<string, string>();
  for (const line of lines.slice(first + 1)) {
    const colon = line.indexOf(":");
    if (colon <= 0) continue;
    fields.set(line.slice(0, colon).trim().toLowerCase(), line.slice(colon + 1).trim());
  }
  const apiKey = fields.get("api key") ?? "";
  const endpoint = endpointFrom(fields.get("base url") ?? "", { reachableFrom: fields.get("reachable from") });
  if (!apiKey || !endpoint) return null;
  const optional = (fields.get("optional models") ?? "")
    .split(",")
    .map((m) => m.trim())
    .filter(Boolean);
  return {
    kind: "setup",
    candidates: [endpoint],
    apiKey,
    model: fields.get("model") || DEFAULT_CONNECT_MODEL,
    models: optional.length > 0 ? optional : [...DISPOSITION_MODES],
  };
}

function parseHotspot(value: unknown): ConnectHotspot | undefined {
  if (!isObject(value)) return undefined;
  const serve = Array.isArray(value.would_serve) ? value.would_serve : [];
  const hotspot: ConnectHotspot = {
    enabled: value.enabled === true,
    starting: value.starting === true,
    wouldServe: serve
      .filter(isObject)
      .map((s) => ({ iface: text(s.iface), address: text(s.address), url: text(s.url) })),
  };
  if (typeof value.port === "number" && Number.isFinite(value.port)) hotspot.port = value.port;
  return hotspot;
}

/** A connect document from parsed JSON, or null when it is not one (no key, no usable endpoint). */
export function readConnectDocument(json: unknown): ConnectDocument | null {
  if (!isObject(json) || json.object !== "corvanthe.connect") return null;
  const apiKey = text(json.api_key);
  if (!apiKey) return null;
  const endpoints: ConnectEndpoint[] = [];
  let source: ConnectDocument["source"] = "server";
  if (Array.isArray(json.endpoints)) {
    for (const item of json.endpoints) {
      if (!isObject(item)) continue;
      const base = text(item.base_url) || (text(item.origin) ? `${text(item.origin)}/v1` : "");
      const endpoint = endpointFrom(base, {
        scopeHint: item.scope,
        reachableFrom: text(item.reachable_from),
        iface: text(item.iface),
        address: text(item.address),
        connectUrl: text(item.connect_url),
      });
      if (endpoint) endpoints.push(endpoint);
    }
  } else if (text(json.base_url)) {
    source = "page";
    const endpoint = endpointFrom(text(json.base_url), { connectUrl: text(json.connect_url) });
    if (endpoint) endpoints.push(endpoint);
  }
  if (endpoints.length === 0) return null;
  const models = Array.isArray(json.models) ? json.models.filter((m): m is string => typeof m === "string") : [];
  const document: ConnectDocument = {
    version: typeof json.version === "number" ? json.version : 1,
    apiKey,
    model: text(json.model) || DEFAULT_CONNECT_MODEL,
    models: models.length > 0 ? models : [...DISPOSITION_MODES],
    endpoints: localFirst(endpoints),
    source,
  };
  const hotspot = parseHotspot(json.hotspot);
  if (hotspot) document.hotspot = hotspot;
  if (isObject(json.qr) && (json.qr.scope === "lan" || json.qr.scope === "local")) {
    document.qr = { scope: json.qr.scope, text: text(json.qr.text) };
    if (text(json.qr.note)) document.qr.note = text(json.qr.note);
  }
  return document;
}

export function parseConnectInput(input: string): ParsedConnectInput | null {
  const trimmed = input.trim();
  if (!trimmed) return null;
  const link = parseConnectLink(trimmed);
  if (link) {
    const endpoint = endpointFrom(link.baseUrl, { connectUrl: trimmed });
    if (!endpoint) return null;
    const parsed: ParsedConnectInput = {
      kind: "link",
      candidates: [endpoint],
      apiKey: link.apiKey,
      model: link.model,
      models: [...DISPOSITION_MODES],
    };
    if (link.appFromLink) parsed.app = link.app;
    return parsed;
  }
  const setup = parseSetupBlock(trimmed);
  if (setup) return setup;
  if (!trimmed.startsWith("{")) return null;
  let json: unknown;
  try {
    json = JSON.parse(trimmed);
  } catch {
    return null;
  }
  const document = readConnectDocument(json);
  if (!document) return null;
  return {
    kind: "document",
    candidates: document.endpoints,
    apiKey: document.apiKey,
    model: document.model,
    models: document.models,
  };
}

export function makeConnectLink(baseUrl: string, key: string, model: string, app: string): string {
  let link = `${runtimeHostRoot(baseUrl)}/connect#k=${encodeURIComponent(key.trim())}`;
  const mode = model.trim();
  if (mode && mode !== DEFAULT_CONNECT_MODEL) link += `&m=${encodeURIComponent(mode)}`;
  if (app.trim()) link += `&n=${encodeURIComponent(app.trim())}`;
  return link;
}

/**
 * A shown key: a short one as bullets, a middling one by its last four characters, a long one
 * by its first and last four, so a screenshot of a result line never gives the key away.
 */
export function maskConnectKey(key: string): string {
  const chars = [...key];
  if (chars.length <= 10) return "•".repeat(chars.length);
  const tail = chars.slice(-4).join("");
  if (chars.length < 24) return `…${tail}`;
  return `${chars.slice(0, 4).join("")}…${tail}`;
}

// ---- choosing an endpoint

export type SecretChecker = (baseUrl: string, key: string, timeoutMs: number) => Promise<SecretCheck>;

export async function chooseConnectEndpoint(
  parsed: ParsedConnectInput,
  check: SecretChecker,
): Promise<{ endpoint: ConnectEndpoint; outcome: ConnectOutcome }> {
  let rejected: ConnectEndpoint | null = null;
  for (const endpoint of parsed.candidates) {
    let answer: SecretCheck;
    try {
      answer = await check(endpoint.baseUrl, parsed.apiKey, CONNECT_CHECK_TIMEOUT_MS);
    } catch {
      answer = { ok: false, reason: "unreachable" };
    }
    if (answer.ok) return { endpoint, outcome: "accepted" };
    if (answer.reason === "rejected") rejected ??= endpoint;
  }
  if (rejected) return { endpoint: rejected, outcome: "rejected" };
  const fallback = parsed.candidates.find((e) => e.scope === "lan") ?? parsed.candidates[0];
  if (!fallback) throw new Error("The connect input names no endpoint.");
  return { endpoint: fallback, outcome: "unreachable" };
}

/**
 * The host to confirm before a connect input re-routes model calls, or null when it connects at
 * once: loopback addresses and the host already saved need no question.
 */
export function hostNeedingConfirmation(chosenBaseUrl: string, savedBaseUrl: string): string | null {
  const host = hostOfUrl(chosenBaseUrl);
  if (!host || isLoopbackHost(host)) return null;
  return host === hostOfUrl(savedBaseUrl) ? null : host;
}

// ---- the runtime's own connect document

export type ConnectDocumentAnswer =
  { status: "ok"; document: ConnectDocument } | { status: "unauthorized" | "unsupported" | "unreachable" };

export async function fetchConnectDocument(
  baseUrl: string,
  secret: string,
  app: string,
  deps: { fetchImpl: ProviderFetch; defaultCredential?: string },
): Promise<ConnectDocumentAnswer> {
  const headers = runtimeHeaders({ secretKey: secret, app, defaultCredential: deps.defaultCredential, json: false });
  let response: Response;
  try {
    response = await requestWithDeadline(
      deps.fetchImpl,
      `${normalizeRuntimeBaseUrl(baseUrl)}/corvanthe/connect`,
      { method: "GET", headers },
      CONNECT_CHECK_TIMEOUT_MS,
    );
  } catch {
    return { status: "unreachable" };
  }
  if (response.status === 401 || response.status === 403) return { status: "unauthorized" };
  if (!response.ok) return { status: "unsupported" };
  const document = readConnectDocument(await readJson(response));
  return document ? { status: "ok", document } : { status: "unsupported" };
}

// ---- routing

export interface TaskRouting {
  planning: string;
  vision: string;
  reasoning: string;
}

export function routingForMode(modelId: string): TaskRouting | null {
  const parsed = parseRuntimeModelId(modelId);
  if (!parsed || !producesText(parsed.class)) return null;
  const id = modelId.trim();
  let vision: string;
  if (parsed.class === "vision") vision = id;
  else if (parsed.disposition === "auto" || parsed.disposition === "cluster") vision = "corvanthe/vision";
  else vision = `corvanthe/vision.${parsed.disposition}`;
  return { planning: id, vision, reasoning: id };
}

// ---- what the user reads

const KIND_WORDS: Record<ConnectKind, string> = {
  link: "connect link",
  setup: "setup block",
  document: "connect JSON",
};

const SOURCE_SUFFIX: Partial<Record<ConnectSource, string>> = { camera: " (camera scan)", image: " (QR image)" };

export function connectResultLine(result: QuickConnectResult): string {
  const { baseUrl, keyMasked } = result;
  switch (result.outcome) {
    case "accepted": {
      const app = result.app ? ` · app ${result.app}` : "";
      const from = `${KIND_WORDS[result.kind]}${SOURCE_SUFFIX[result.source] ?? ""}`;
      return `Connected from the ${from}: ${baseUrl} · key ${keyMasked} accepted${app}. Saved.`;
    }
    case "rejected":
      return `Reached ${baseUrl} but it refused key ${keyMasked} — the key may have been rotated since the link was made. Saved anyway; paste a fresh link.`;
    case "unreachable": {
      const advice = isLoopbackHost(hostOfUrl(baseUrl))
        ? "That link is for the computer running the Runtime. On its Console, pick the Network tab (turn Hotspot mode on) and copy or scan that link instead."
        : "Check this computer is on the same network, and that Hotspot mode is still on in the Corvanthe Console.";
      return `Saved, but ${baseUrl} is not answering from this computer. ${advice}`;
    }
  }
}

/** The log line of a connect: it names no key in any form. */
export function connectLogLine(result: Pick<QuickConnectResult, "kind" | "source" | "baseUrl" | "outcome">): string {
  return `Quick Connect (${result.kind} via ${result.source}) → ${result.baseUrl}: ${result.outcome}`;
}

export type NotConnectWhat = "That text" | "That QR code" | "The clipboard text" | "The dropped text";

export function notConnectInputLine(what: NotConnectWhat): string {
  return `${what} is not a Corvanthe connect link. A connect link looks like http://<host>:8088/connect#k=… — copy it from Corvanthe › Console › OpenAI-compatible endpoint (Copy connect link) or scan its Show QR.`;
}
