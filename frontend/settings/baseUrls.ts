// Base-URL normalisers shared by the settings record and the model providers, so that a
// stored address and the address a provider calls are always the same text.

export const DEFAULT_RUNTIME_BASE_URL = "http://127.0.0.1:8088/v1";

function repairScheme(text: string): string {
  if (/^https\/\//i.test(text)) return `https://${text.slice(7)}`;
  if (/^http\/\//i.test(text)) return `http://${text.slice(6)}`;
  return text;
}

function withScheme(text: string): string {
  return /^https?:\/\//i.test(text) ? text : `http://${text}`;
}

function trimTrailingSlashes(text: string): string {
  return text.replace(/\/+$/, "");
}

function stripSuffix(text: string, suffix: RegExp): string {
  return text.replace(suffix, "");
}

/** The local or LAN model runtime's base address, always ending in "/v1". */
export function normalizeRuntimeBaseUrl(value: unknown): string {
  const trimmed = typeof value === "string" ? value.trim() : "";
  if (!trimmed) return DEFAULT_RUNTIME_BASE_URL;
  let url = withScheme(repairScheme(trimmed));
  url = trimTrailingSlashes(url);
  url = stripSuffix(url, /\/chat\/completions$/i);
  url = stripSuffix(url, /\/(models|healthz|health|ready)$/i);
  url = trimTrailingSlashes(url);
  if (!/\/v1$/i.test(url)) url = `${url}/v1`;
  return url;
}

/** The runtime's host root: the normalised base URL without its "/v1". */
export function runtimeHostRoot(value: unknown): string {
  return normalizeRuntimeBaseUrl(value).replace(/\/v1$/i, "");
}

/** An OpenAI-compatible server's base address, or "" when none is set. A bare host gains "/v1"; a URL with a path keeps it. */
export function normalizeCompatBaseUrl(value: unknown): string {
  const trimmed = typeof value === "string" ? value.trim() : "";
  if (!trimmed) return "";
  let url = withScheme(repairScheme(trimmed));
  url = trimTrailingSlashes(url);
  url = stripSuffix(url, /\/chat\/completions$/i);
  url = stripSuffix(url, /\/models$/i);
  url = trimTrailingSlashes(url);
  const afterScheme = url.replace(/^https?:\/\//i, "");
  if (!afterScheme.includes("/")) url = `${url}/v1`;
  return url;
}
