// The model area: the provider fetch (through the shell's loopback where there is one), the
// runtime's status, the in-page engine, the usage counter and the model service over them.

import { browserTimers, sleepOn, systemClock } from "../../common/clock";
import { pageStorage } from "../../common/pageStorage";
import { type GeminiClient, LLMService } from "../../models/llmService";
import { LlmUsage } from "../../models/llmUsage";
import { ProviderFetcher } from "../../models/providerFetch";
import { RuntimeStatusStore } from "../../models/runtime/statusStore";
import { type EngineModule, PINNED_MODEL_LIBRARY_DIGESTS, WebLlmEngine } from "../../models/webLlmEngine";
import type { SettingsService } from "../../settings/settingsService";
import { invoke, isDesktopShellRuntime } from "../../shell/native";
import type { FrameServices } from "../../frame/frameServices";

export interface ModelsNeeds {
  settings: SettingsService;
}

async function sha256Hex(bytes: ArrayBuffer): Promise<string> {
  const digest = await crypto.subtle.digest("SHA-256", bytes);
  return [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, "0")).join("");
}

const hasWebGpu = () =>
  typeof navigator !== "undefined" && "gpu" in navigator && Boolean((navigator as { gpu?: unknown }).gpu);

/** One Gemini client per base URL and key, from the SDK loaded at the first call. */
function geminiClientFactory(): (apiKey: string, baseUrl: string) => Promise<GeminiClient> {
  let geminiModule: Promise<typeof import("@google/genai")> | null = null;
  const geminiClients = new Map<string, GeminiClient>();
  return async (apiKey, baseUrl) => {
    const cached = geminiClients.get(`${baseUrl}\n${apiKey}`);
    if (cached) return cached;
    geminiModule ??= import("@google/genai");
    const { GoogleGenAI } = await geminiModule;
    const client = new GoogleGenAI({ apiKey, httpOptions: { baseUrl } }) as unknown as GeminiClient;
    geminiClients.set(`${baseUrl}\n${apiKey}`, client);
    return client;
  };
}

export function composeModels({ settings }: ModelsNeeds) {
  const providerFetcher = new ProviderFetcher({
    invoke: (cmd, args) => invoke(cmd, args),
    isShell: isDesktopShellRuntime,
    fetch: (url, init) => globalThis.fetch(url, init),
  });
  const provider_fetch = providerFetcher.fetch;

  const runtimeStatusStore = new RuntimeStatusStore({
    now: systemClock.now,
    fetchImpl: provider_fetch,
    defaultCredential: () => settings.getSettings().corvantheRuntime.defaultCredential,
  });

  const webLlmEngine = new WebLlmEngine({
    hasWebGpu: () => hasWebGpu(),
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

  const llmUsage = new LlmUsage({ storage: pageStorage() ?? null, now: systemClock.now, timers: browserTimers });

  const llmService = new LLMService({
    settings,
    fetch: (url, init) => globalThis.fetch(url, init),
    providerFetch: provider_fetch,
    createGeminiClient: geminiClientFactory(),
    localEngine: webLlmEngine,
    classAvailability: () => runtimeStatusStore.classAvailability(),
    usage: llmUsage,
    sleep: sleepOn(browserTimers),
  });

  const localModelUnavailable = (modelId: string) => webLlmEngine.unavailableReason(modelId);
  const frame: Pick<FrameServices, "runtimeStatus" | "hasWebGpu" | "localModelUnavailable"> = {
    runtimeStatus: runtimeStatusStore,
    hasWebGpu,
    localModelUnavailable,
  };
  return {
    provider_fetch,
    runtimeStatusStore,
    webLlmEngine,
    llmUsage,
    llmService,
    hasWebGpu,
    localModelUnavailable,
    frame,
  };
}

export type ModelsArea = ReturnType<typeof composeModels>;
