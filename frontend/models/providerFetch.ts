// A fetch for model endpoints that may not allow cross-origin calls (the local or LAN runtime,
// OpenAI-compatible servers). Inside the desktop shell the request goes through the native
// `provider_http_request` command; elsewhere, or once that command has proved missing, through
// the webview's own fetch.

import { errorText } from "../common/errorText";

export interface ProviderFetchInit extends RequestInit {
  timeoutMs?: number;
}

export type ProviderFetch = (url: string, init?: ProviderFetchInit) => Promise<Response>;

interface NativeAnswer {
  status: number;
  headers: Record<string, string>;
  body: string;
  elapsedMs: number;
}

export interface ProviderFetchDeps {
  invoke: (cmd: string, args: Record<string, unknown>) => Promise<unknown>;
  isShell: () => boolean;
  fetch: (url: string, init?: RequestInit) => Promise<Response>;
}

export const NATIVE_ELAPSED_HEADER = "x-halyx-native-elapsed-ms";

// The native route's time-out rules, also given to the browser route so neither can hang.
const DEFAULT_TIMEOUT_MS = 120000;
const MIN_TIMEOUT_MS = 1000;
const MAX_TIMEOUT_MS = 900000;

// Only the command layer's own refusals mean the command is unavailable; the command's refusals
// of one request ("method PUT not allowed") must not move every later call to the browser.
const UNAVAILABLE = /^Command provider_http_request not allowed by ACL|^Command provider_http_request not found/i;

const NULL_BODY_STATUSES = new Set([204, 205, 304]);

function abortError(message = "The operation was aborted."): Error {
  const error = new Error(message);
  error.name = "AbortError";
  return error;
}

function headersToObject(headers: HeadersInit | undefined): Record<string, string> {
  const out: Record<string, string> = {};
  if (!headers) return out;
  if (typeof Headers !== "undefined" && headers instanceof Headers) {
    headers.forEach((value, name) => {
      out[name] = value;
    });
  } else if (Array.isArray(headers)) {
    for (const [name, value] of headers) out[name] = value;
  } else {
    Object.assign(out, headers as Record<string, string>);
  }
  return out;
}

function bodyText(body: BodyInit | null | undefined): string | undefined {
  if (body === null || body === undefined) return undefined;
  return typeof body === "string" ? body : String(body);
}

function mapNativeFailure(error: unknown): Error {
  const message = errorText(error);
  if (message.includes("provider_http_timeout")) return abortError(message);
  if (/provider_http_(unreachable|dropped|failed)/.test(message)) return new TypeError(`Failed to fetch (${message})`);
  return new Error(message);
}

function effectiveTimeout(timeoutMs: number | undefined): number {
  if (timeoutMs === undefined || !Number.isFinite(timeoutMs) || Math.round(timeoutMs) === 0) return DEFAULT_TIMEOUT_MS;
  return Math.min(MAX_TIMEOUT_MS, Math.max(MIN_TIMEOUT_MS, Math.round(timeoutMs)));
}

// Races a promise against an abort signal; the listener is removed when either side settles.
function raceSignal<T>(work: Promise<T>, signal: AbortSignal | null | undefined): Promise<T> {
  if (!signal) return work;
  return new Promise<T>((resolve, reject) => {
    const onAbort = () => reject(abortError());
    signal.addEventListener("abort", onAbort, { once: true });
    work.then(
      (value) => {
        signal.removeEventListener("abort", onAbort);
        resolve(value);
      },
      (error: unknown) => {
        signal.removeEventListener("abort", onAbort);
        reject(error);
      },
    );
  });
}

export class ProviderFetcher {
  private nativeOn = true;

  constructor(private readonly deps: ProviderFetchDeps) {}

  readonly fetch: ProviderFetch = async (url, init = {}) => {
    if (this.nativeOn && this.deps.isShell()) {
      try {
        return await this.viaNative(url, init);
      } catch (error) {
        if (!UNAVAILABLE.test(errorText(error))) throw error;
        this.nativeOn = false;
      }
    }
    return this.viaBrowser(url, init);
  };

  get nativeRouteOn(): boolean {
    return this.nativeOn;
  }

  private async viaNative(url: string, init: ProviderFetchInit): Promise<Response> {
    const { signal } = init;
    if (signal?.aborted) throw abortError();
    const req: Record<string, unknown> = {
      url,
      method: (init.method ?? "GET").toUpperCase(),
      headers: headersToObject(init.headers),
    };
    const body = bodyText(init.body);
    if (body !== undefined) req.body = body;
    if (init.timeoutMs !== undefined && Math.round(init.timeoutMs) !== 0) req.timeoutMs = Math.round(init.timeoutMs);

    const call = this.deps.invoke("provider_http_request", { req }) as Promise<NativeAnswer>;
    let answer: NativeAnswer;
    try {
      answer = await raceSignal(call, signal);
    } catch (error) {
      if (error instanceof Error && error.name === "AbortError" && signal?.aborted) throw error;
      // The command layer's refusals pass through unchanged so the caller can switch routes.
      if (UNAVAILABLE.test(errorText(error))) throw error;
      throw mapNativeFailure(error);
    }
    const status = answer.status >= 200 && answer.status <= 599 ? answer.status : 502;
    const headers = new Headers();
    for (const [name, value] of Object.entries(answer.headers ?? {})) {
      try {
        headers.set(name, value);
      } catch {
        // A name the platform's headers refuse is left out.
      }
    }
    headers.set(NATIVE_ELAPSED_HEADER, String(answer.elapsedMs));
    return new Response(NULL_BODY_STATUSES.has(status) ? null : answer.body, { status, headers });
  }

  private async viaBrowser(url: string, init: ProviderFetchInit): Promise<Response> {
    const { timeoutMs, signal, ...rest } = init;
    const deadline = new AbortController();
    const timer = setTimeout(() => deadline.abort(), effectiveTimeout(timeoutMs));
    const onAbort = () => deadline.abort();
    if (signal?.aborted) deadline.abort();
    signal?.addEventListener("abort", onAbort, { once: true });
    try {
      return await this.deps.fetch(url, { ...rest, signal: deadline.signal });
    } catch (error) {
      if (deadline.signal.aborted && !signal?.aborted) {
        throw abortError(`provider request to ${url.split("?")[0]} timed out after ${effectiveTimeout(timeoutMs)} ms`);
      }
      throw error;
    } finally {
      clearTimeout(timer);
      signal?.removeEventListener("abort", onAbort);
    }
  }
}
