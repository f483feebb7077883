// What every call to the model runtime shares: its options, a deadline on each request and lenient
// reading of JSON bodies.

import type { ProviderFetch } from "../providerFetch";
import type { RuntimeAvailability } from "../runtimeModes";

export interface RuntimeCallOptions {
  fetchImpl: ProviderFetch;
  timeoutMs?: number;
  secretKey?: string;
  /** Sent as the bearer credential when the secret key is blank (a settings field). */
  defaultCredential?: string;
}

const AVAILABILITIES: RuntimeAvailability[] = ["ready", "admittable", "cloud", "unavailable"];
export const isAvailability = (v: unknown): v is RuntimeAvailability =>
  typeof v === "string" && (AVAILABILITIES as string[]).includes(v);
export const isObject = (v: unknown): v is Record<string, unknown> =>
  typeof v === "object" && v !== null && !Array.isArray(v);

// Every request has a deadline: an abort after the time-out, and the same value for the adapter.
export async function requestWithDeadline(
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

export async function readJson(response: Response): Promise<unknown> {
  try {
    return JSON.parse(await response.text());
  } catch {
    return undefined;
  }
}
