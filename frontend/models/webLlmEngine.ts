// The in-browser model engine on WebGPU. The engine module is bundled and imported on first use.
// The model libraries it would download are compiled code, so each is fetched here first, checked
// against a digest pinned with the engine's version, and handed to the engine as the verified
// bytes; a library without a pinned digest, or with another digest, is refused.

import { ListenerSet } from "../common/listenerSet";

export interface WebLlmProgress {
  progress: number;
  text: string;
}

export interface ChatEngine {
  chat: {
    completions: {
      create(request: {
        messages: Array<{ role: "system" | "user"; content: string }>;
        temperature: number;
        max_tokens: number;
        response_format?: { type: "json_object" };
      }): Promise<{ choices: Array<{ message?: { content?: string | null } }> }>;
    };
  };
  unload(): Promise<void>;
}

export interface ModelRecord {
  model: string;
  model_id: string;
  model_lib: string;
  [extra: string]: unknown;
}

export interface EngineModule {
  CreateMLCEngine(
    modelId: string,
    config: { initProgressCallback: (report: WebLlmProgress) => void; appConfig: { model_list: ModelRecord[] } },
  ): Promise<ChatEngine>;
  prebuiltAppConfig: { model_list: ModelRecord[] };
}

export interface WebLlmDeps {
  hasWebGpu: () => boolean;
  loadModule: () => Promise<EngineModule>;
  fetchBytes: (url: string) => Promise<ArrayBuffer>;
  sha256Hex: (bytes: ArrayBuffer) => Promise<string>;
  makeObjectUrl: (bytes: ArrayBuffer) => string;
  /** SHA-256 (hex) of each model library, by model id, pinned with the engine version. */
  pinnedLibraryDigests: Record<string, string>;
}

export const NO_WEBGPU_TEXT = "Local models need WebGPU, which is not available in this environment.";
/** Why a model cannot run here, as the pickers show it. */
export const NO_WEBGPU_REASON = "WebGPU is not available in this environment";
export const UNPINNED_LIBRARY_REASON = "no verified model library is pinned for it in this build";

// Filled in when the engine version is bumped: the digest of each model library that release ships.
export const PINNED_MODEL_LIBRARY_DIGESTS: Record<string, string> = {};

export class WebLlmEngine {
  private engine: ChatEngine | null = null;
  private modelId: string | null = null;
  private loading: { modelId: string; promise: Promise<string> } | null = null;
  private lastProgress: WebLlmProgress = { progress: 0, text: "" };
  private readonly listeners = new ListenerSet<WebLlmProgress>();

  constructor(private readonly deps: WebLlmDeps) {}

  isAvailable(): boolean {
    return this.deps.hasWebGpu();
  }

  /** Why the engine would refuse this model here (no WebGPU, no pinned library), or null when it can run it. */
  unavailableReason(modelId: string): string | null {
    if (!this.isAvailable()) return NO_WEBGPU_REASON;
    if (!this.deps.pinnedLibraryDigests[modelId]) return UNPINNED_LIBRARY_REASON;
    return null;
  }

  getLoadedModelId(): string | null {
    return this.modelId;
  }

  subscribeProgress = (listener: (p: WebLlmProgress) => void): (() => void) =>
    this.listeners.subscribeWithCurrent(listener, this.lastProgress);

  async ensureLoaded(modelId: string): Promise<string> {
    if (!this.isAvailable()) throw new Error(NO_WEBGPU_TEXT);
    if (this.engine && this.modelId === modelId) return modelId;
    if (this.loading?.modelId === modelId) return this.loading.promise;
    const promise = this.load(modelId);
    this.loading = { modelId, promise };
    try {
      return await promise;
    } finally {
      if (this.loading?.promise === promise) this.loading = null;
    }
  }

  async generate(
    modelId: string,
    prompt: string,
    options: { systemInstruction?: string; maxTokens?: number; jsonMode?: boolean } = {},
  ): Promise<string> {
    await this.ensureLoaded(modelId);
    const engine = this.engine;
    if (!engine) throw new Error(NO_WEBGPU_TEXT);
    const messages: Array<{ role: "system" | "user"; content: string }> = [];
    if (options.systemInstruction) messages.push({ role: "system", content: options.systemInstruction });
    messages.push({ role: "user", content: prompt });
    const reply = await engine.chat.completions.create({
      messages,
      temperature: 0.6,
      max_tokens: options.maxTokens ?? 1400,
      ...(options.jsonMode ? { response_format: { type: "json_object" as const } } : {}),
    });
    return reply.choices[0]?.message?.content ?? "";
  }

  async unload(): Promise<void> {
    const engine = this.engine;
    this.engine = null;
    this.modelId = null;
    try {
      await engine?.unload();
    } catch {
      // ignored
    }
    this.report({ progress: 0, text: "" });
  }

  private async load(modelId: string): Promise<string> {
    if (this.engine) {
      const previous = this.engine;
      this.engine = null;
      this.modelId = null;
      await previous.unload().catch(() => undefined);
    }
    try {
      const module = await this.deps.loadModule();
      const record = module.prebuiltAppConfig.model_list.find((m) => m.model_id === modelId);
      if (!record) throw new Error(`Local model "${modelId}" is not known to the in-browser engine.`);
      const verifiedLib = await this.verifiedLibrary(modelId, record.model_lib);
      const engine = await module.CreateMLCEngine(modelId, {
        initProgressCallback: (report) => this.report({ progress: report.progress, text: report.text }),
        appConfig: { model_list: [{ ...record, model_lib: verifiedLib }] },
      });
      this.engine = engine;
      this.modelId = modelId;
      this.report({ progress: 1, text: "Model ready" });
      return modelId;
    } catch (error) {
      this.engine = null;
      this.modelId = null;
      throw error;
    }
  }

  private async verifiedLibrary(modelId: string, url: string): Promise<string> {
    const pinned = this.deps.pinnedLibraryDigests[modelId];
    if (!pinned)
      throw new Error(`Local model "${modelId}" has no pinned library digest in this build, so it is not run.`);
    const bytes = await this.deps.fetchBytes(url);
    const digest = await this.deps.sha256Hex(bytes);
    if (digest.toLowerCase() !== pinned.toLowerCase())
      throw new Error(
        `Local model "${modelId}": the downloaded model library does not match its pinned digest, so it is not run.`,
      );
    return this.deps.makeObjectUrl(bytes);
  }

  private report(progress: WebLlmProgress): void {
    this.lastProgress = progress;
    this.listeners.notify(progress);
  }
}
