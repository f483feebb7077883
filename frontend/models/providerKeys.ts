// Checks that a provider key works, and discovery of the models an OpenAI-compatible server offers.

import { normalizeCompatBaseUrl } from "../settings/baseUrls";
import type { ProviderFetch } from "./providerFetch";
import { openCodeGoBase, type ProviderEndpoints } from "./providerEndpoints";
import { checkRuntimeSecret } from "./runtime/probe";
import type { RuntimeCallOptions } from "./runtime/request";
import { errorText } from "../common/errorText";

export type DiscoveryReason = "ok" | "unauthorized" | "bad_response" | "unreachable" | "not_configured";

export interface DiscoveryAnswer {
  ok: boolean;
  reason: DiscoveryReason;
  models: string[];
  status?: number;
  latencyMs?: number;
  message?: string;
}

const DISCOVERY_TIMEOUT_MS = 8000;

export async function discoverCompatModels(
  baseUrl: string,
  key: string,
  options: { fetchImpl?: ProviderFetch; timeoutMs?: number; now?: () => number } = {},
): Promise<DiscoveryAnswer> {
  const base = normalizeCompatBaseUrl(baseUrl);
  if (!base) return { ok: false, reason: "not_configured", models: [] };
  // Callers in the app pass the provider fetch; the page's own fetch serves plain pages.
  const fetchImpl = options.fetchImpl ?? ((url, init) => globalThis.fetch(url, init));
  const now = options.now ?? (() => performance.now());
  const timeoutMs = options.timeoutMs ?? DISCOVERY_TIMEOUT_MS;
  const headers: Record<string, string> = {};
  if (key.trim()) headers.Authorization = `Bearer ${key.trim()}`;
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), timeoutMs);
  const started = now();
  try {
    const response = await fetchImpl(`${base}/models`, {
      method: "GET",
      headers,
      signal: controller.signal,
      timeoutMs,
    });
    const latencyMs = Math.round(now() - started);
    const status = response.status;
    if (status === 401 || status === 403) return { ok: false, reason: "unauthorized", models: [], status, latencyMs };
    const text = await response.text();
    if (!response.ok)
      return { ok: false, reason: "bad_response", models: [], status, latencyMs, message: text.slice(0, 300) };
    let json: unknown;
    try {
      json = JSON.parse(text);
    } catch {
      json = undefined;
    }
    const record = typeof json === "object" && json !== null ? (json as Record<string, unknown>) : {};
    const list: unknown[] = Array.isArray(json)
      ? json
      : Array.isArray(record.data)
        ? record.data
        : Array.isArray(record.models)
          ? record.models
          : [];
    const ids = new Set<string>();
    for (const item of list) {
      const entry = typeof item === "object" && item !== null ? (item as Record<string, unknown>) : {};
      const raw =
        typeof item === "string"
          ? item
          : typeof entry.id === "string"
            ? entry.id
            : typeof entry.name === "string"
              ? entry.name
              : "";
      const id = raw.trim();
      if (id) ids.add(id);
    }
    const models = [...ids].sort((a, b) => a.localeCompare(b));
    return { ok: true, reason: "ok", models, status, latencyMs };
  } catch (error) {
    return {
      ok: false,
      reason: "unreachable",
      models: [],
      message: errorText(error),
    };
  } finally {
    clearTimeout(timer);
  }
}

export type KeyProvider = "google" | "anthropic" | "openai" | "openCodeGo" | "openRouter" | "corvanthe";

export interface KeyCheckDeps {
  fetch: (url: string, init?: RequestInit) => Promise<Response>;
  endpoints: ProviderEndpoints;
  runtime: RuntimeCallOptions;
  /** Called after a runtime check so the status indicator follows (a forced refresh). */
  onRuntimeChecked?: (baseUrl: string, key: string) => void;
}

const OPENCODE_REFUSALS = ["autherror", "missing api key", "unauthorized", "invalid api key", "invalid key"];

// A 4xx other than 401/403 shows that the key itself was accepted; a 5xx proves nothing.
async function openCodeGoAccepts(response: Response): Promise<boolean> {
  if (response.status === 401 || response.status === 403) return false;
  if (response.status < 200 || (response.status >= 300 && response.status < 400) || response.status >= 500)
    return false;
  const body = (await response.text()).toLowerCase();
  if (OPENCODE_REFUSALS.some((word) => body.includes(word))) return false;
  return !(body.includes("authentication") && body.includes("fail"));
}

export async function verifyProviderKey(
  provider: KeyProvider,
  key: string,
  runtimeBaseUrl: string,
  deps: KeyCheckDeps,
): Promise<boolean> {
  const trimmed = key.trim();
  const e = deps.endpoints;
  switch (provider) {
    case "google": {
      // The key travels in a header, never in the URL, so it cannot end up in a log or a history.
      const response = await deps.fetch(`${e.google}/v1beta/models`, { headers: { "x-goog-api-key": trimmed } });
      return response.ok;
    }
    case "anthropic": {
      const response = await deps.fetch(`${e.anthropic}/v1/models`, {
        headers: {
          "x-api-key": trimmed,
          "anthropic-version": "2023-06-01",
          "anthropic-dangerous-direct-browser-access": "true",
        },
      });
      return response.ok;
    }
    case "openai": {
      const response = await deps.fetch(`${e.openai}/v1/models`, { headers: { Authorization: `Bearer ${trimmed}` } });
      return response.ok;
    }
    case "openRouter": {
      if (!trimmed) return false;
      const response = await deps.fetch(`${e.openRouter}/api/v1/auth/key`, {
        headers: { Authorization: `Bearer ${trimmed}` },
      });
      return response.ok;
    }
    case "openCodeGo": {
      if (!trimmed) return false;
      const base = openCodeGoBase(e);
      const headers = { "Content-Type": "application/json", Authorization: `Bearer ${trimmed}`, "X-Api-Key": trimmed };
      const messages = [{ role: "user", content: "ping" }];
      const answers = await Promise.all([
        deps.fetch(`${base}/chat/completions`, {
          method: "POST",
          headers,
          body: JSON.stringify({ model: "qwen3.6-plus", messages, max_tokens: 1 }),
        }),
        deps.fetch(`${base}/messages`, {
          method: "POST",
          headers: { ...headers, "anthropic-version": "2023-06-01" },
          body: JSON.stringify({ model: "minimax-m2.7", max_tokens: 1, messages }),
        }),
      ]);
      const verdicts = await Promise.all(answers.map(openCodeGoAccepts));
      return verdicts.some(Boolean);
    }
    case "corvanthe": {
      const check = await checkRuntimeSecret(runtimeBaseUrl, trimmed, deps.runtime);
      deps.onRuntimeChecked?.(runtimeBaseUrl, trimmed);
      return check.ok;
    }
  }
}
