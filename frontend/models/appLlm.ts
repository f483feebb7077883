// Composition of the model providers for the app: the single `llmService`, its usage counters and
// the runtime status store, built from the real settings, fetch, engine and storage.

import { settingsService } from "../shell/settingsService";
import { LLMService, type GeminiClient } from "./llmService";
import { LlmUsage } from "./llmUsage";
import { provider_fetch } from "./providerFetch";
import { runtimeStatusStore } from "./runtimeClient";
import { webLlmEngine } from "./webLlmEngine";

const usage = new LlmUsage({
  storage: typeof localStorage === "undefined" ? null : localStorage,
  now: () => Date.now(),
  setTimer: (fn, ms) => setTimeout(fn, ms),
  clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
});

runtimeStatusStore.configure({ defaultCredential: () => settingsService.getSettings().corvantheRuntime.defaultCredential });

let geminiModule: Promise<typeof import("@google/genai")> | null = null;
const geminiClients = new Map<string, GeminiClient>();

async function createGeminiClient(apiKey: string, baseUrl: string): Promise<GeminiClient> {
  const cached = geminiClients.get(`${baseUrl}\n${apiKey}`);
  if (cached) return cached;
  geminiModule ??= import("@google/genai");
  const { GoogleGenAI } = await geminiModule;
  const client = new GoogleGenAI({ apiKey, httpOptions: { baseUrl } }) as unknown as GeminiClient;
  geminiClients.set(`${baseUrl}\n${apiKey}`, client);
  return client;
}

export const llmService = new LLMService({
  settings: settingsService,
  fetch: (url, init) => globalThis.fetch(url, init),
  providerFetch: provider_fetch,
  createGeminiClient,
  localEngine: webLlmEngine,
  classAvailability: () => runtimeStatusStore.classAvailability(),
  usage,
});

export const recordLlmUsage = (promptChars: number, replyChars: number) => usage.recordLlmUsage(promptChars, replyChars);
export const getLlmUsageSummary = (time?: number) => usage.getLlmUsageSummary(time);
export const subscribeLlmUsage = (listener: () => void) => usage.subscribeLlmUsage(listener);
export const measureLlmTokens = <T>(work: () => Promise<T>) => usage.measureLlmTokens(work);
export { createGeminiClient };
