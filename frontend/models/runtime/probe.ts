// Finding the runtime: health probes, auto-detection over the usual local addresses, and the
// check of a secret key.

import { normalizeRuntimeBaseUrl, runtimeHostRoot } from "../../settings/baseUrls";
import { runtimeHeaders } from "./headers";
import { type RuntimeCallOptions, isObject, readJson, requestWithDeadline } from "./request";

export const RUNTIME_AUTO_DETECT_CANDIDATES = [
  "http://127.0.0.1:8088/v1",
  "http://localhost:8088/v1",
  "http://[::1]:8088/v1",
  "http://localhost:8787/v1",
  "http://127.0.0.1:8787/v1",
  "http://localhost:11434/v1",
  "http://127.0.0.1:11434/v1",
];
const PROBE_TIMEOUT_MS = 1500;
const AUTO_DETECT_TIMEOUT_MS = 900;
const SECRET_CHECK_TIMEOUT_MS = 2500;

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
  options: RuntimeCallOptions & { anonymous?: boolean },
): Promise<ProbeResult> {
  const fetchImpl = options.fetchImpl;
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
  options: RuntimeCallOptions,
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
  options: RuntimeCallOptions,
): Promise<SecretCheck> {
  const fetchImpl = options.fetchImpl;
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
    return listsRuntimeMode(await readJson(response))
      ? { ok: true, reason: "accepted" }
      : { ok: false, reason: "unreachable" };
  } catch {
    return { ok: false, reason: "unreachable" };
  }
}
