// The second half of the composition root: the services that only later views use (the model
// providers and engines, the mission waits, desktop control), built from their real dependencies
// when this chunk is first loaded through `loadLaterServices` of composition.ts.

import { browserTimers, sleepOn, systemClock } from "../common/clock";
import { reportToLog } from "../common/logSink";
import { pageStorage } from "../common/pageStorage";
import { DesktopAutomationService } from "../desktop/desktopAutomationService";
import { RunWaitService } from "../missions/runWaitService";
import { type GeminiClient, LLMService } from "../models/llmService";
import { LlmUsage } from "../models/llmUsage";
import { ProviderFetcher } from "../models/providerFetch";
import { RuntimeStatusStore } from "../models/runtime/statusStore";
import { type EngineModule, PINNED_MODEL_LIBRARY_DIGESTS, WebLlmEngine } from "../models/webLlmEngine";
import { invoke, isDesktopShellRuntime, isDesktopShellWindows, loadStore, shell } from "../shell/native";
import { DesktopWorldModelService } from "../worldModel/desktopWorldModelService";
import { settingsService } from "./composition";

// ---- model providers

const providerFetcher = new ProviderFetcher({
  invoke: (cmd, args) => invoke(cmd, args),
  isShell: isDesktopShellRuntime,
  fetch: (url, init) => globalThis.fetch(url, init),
});

export const provider_fetch = providerFetcher.fetch;

export const runtimeStatusStore = new RuntimeStatusStore({
  now: systemClock.now,
  fetchImpl: provider_fetch,
  defaultCredential: () => settingsService.getSettings().corvantheRuntime.defaultCredential,
});

async function sha256Hex(bytes: ArrayBuffer): Promise<string> {
  const digest = await crypto.subtle.digest("SHA-256", bytes);
  return [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, "0")).join("");
}

export const webLlmEngine = new WebLlmEngine({
  hasWebGpu: () =>
    typeof navigator !== "undefined" && "gpu" in navigator && Boolean((navigator as { gpu?: unknown }).gpu),
  loadModule: async () => (await import("@mlc-ai/web-llm")) as unknown as EngineModule,
  fetchBytes: async (url) => {
    const response = await fetch(url);
    if (!response.ok) throw new Error(`Model library download failed (HTTP ${response.status}).`);
    return response.arrayBuffer();
  },
  sha256Hex,
  makeObjectUrl: (bytes) => URL.createObjectURL(new Blob([bytes], { type: "application/wasm" })),
  pinnedLibraryDigests: PINNED_MODEL_LIBRARY_DIGESTS,
});

export const llmUsage = new LlmUsage({ storage: pageStorage() ?? null, now: systemClock.now, timers: browserTimers });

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
  usage: llmUsage,
  sleep: sleepOn(browserTimers),
});

// ---- missions

export const runWaitService = new RunWaitService({ ...systemClock, ...browserTimers }, console);

// ---- desktop control

export const desktopWorldModelService = new DesktopWorldModelService({
  isShell: isDesktopShellRuntime,
  openStore: (path, options) => loadStore(path, options),
  storage: pageStorage,
  clock: systemClock,
  timers: browserTimers,
});

export const desktopAutomationService = new DesktopAutomationService({
  door: {
    isShell: isDesktopShellRuntime,
    isWindows: isDesktopShellWindows,
    invoke: (cmd, args) => invoke(cmd, args),
    execute: (args) => shell.execute(args),
    openUrl: async (url) => {
      if (isDesktopShellRuntime()) await shell.open(url);
      else globalThis.open?.(url, "_blank", "noopener");
    },
  },
  clock: systemClock,
  timers: browserTimers,
  runWait: runWaitService,
  world: desktopWorldModelService,
  settings: () => settingsService.getSettings(),
  log: (level, message) => reportToLog(level, "desktop", message),
});
