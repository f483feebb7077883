// The one door through which the frontend asks a language model for text: routes a task to a
// model and the model to its provider, builds that provider's request, retries transient
// failures once, answers canonical JSON for schema calls and counts estimated tokens per day.

import { findCatalogueRow, type ProviderId } from "./modelCatalogue";
import { structuredReplyText } from "./parseLlmJson";
import type { ProviderFetch } from "./providerFetch";
import {
  PROVIDER_ENDPOINTS,
  anthropicBase,
  openAiBase,
  openCodeGoBase,
  openRouterBase,
  type ProviderEndpoints,
} from "./providerEndpoints";
import { callAnthropicShaped, callOpenAiShaped } from "./providerShapes";
import { runtimeChat, runtimeReplyText } from "./runtime/chat";
import { isRuntimeModelId, producesText, resolveRuntimeRoute, type RuntimeAvailability } from "./runtimeModes";
import { classifyLlmError, withLlmRetry } from "./llmRetry";
import type { LlmUsage } from "./llmUsage";
import { normalizeCompatBaseUrl, normalizeRuntimeBaseUrl } from "../settings/baseUrls";
import type { ApiKeys } from "../settings/settingsRecord";

export { classifyLlmError, withLlmRetry };

export type LlmTask = "planning" | "vision" | "reasoning";

export interface LlmSettings {
  apiKeys: ApiKeys;
  corvantheRuntime: { baseUrl: string; appId?: string; defaultCredential?: string };
  openAiCompatible: { label: string; baseUrl: string; models: string[] };
  modelRouting: { planning: string; vision: string; reasoning: string; override: string | null };
}

export interface LlmSettingsReader {
  getSettings(): LlmSettings;
  resolveModelForTask?(task: LlmTask): string;
}

export interface GenerateOptions {
  systemInstruction?: string;
  schema?: unknown;
  imageBase64?: string;
  useSearch?: boolean;
  timeoutMs?: number;
  maxRetries?: number;
}

export interface GeminiClient {
  models: {
    generateContent(request: {
      model: string;
      contents: unknown;
      config?: Record<string, unknown>;
    }): Promise<{ text?: string }>;
  };
}

export interface LocalEngine {
  isAvailable(): boolean;
  generate(
    modelId: string,
    prompt: string,
    options: { systemInstruction?: string; jsonMode?: boolean },
  ): Promise<string>;
}

export interface LlmServiceDeps {
  settings: LlmSettingsReader;
  /** The webview's own fetch, for cloud providers. */
  fetch: (url: string, init?: RequestInit) => Promise<Response>;
  providerFetch: ProviderFetch;
  endpoints?: ProviderEndpoints;
  createGeminiClient: (apiKey: string, baseUrl: string) => Promise<GeminiClient>;
  localEngine: LocalEngine;
  classAvailability: () => Partial<Record<string, RuntimeAvailability>> | undefined;
  usage: LlmUsage;
  warn?: (message: string) => void;
  sleep?: (ms: number) => Promise<void>;
  random?: () => number;
}

const LOCAL_INPUT_LIMIT = 9000;
const hasSchema = (schema: unknown) => schema !== undefined && schema !== null;

export function providerForModel(modelId: string): ProviderId | null {
  const row = findCatalogueRow(modelId);
  if (row) return row.provider;
  const id = modelId.toLowerCase();
  if (isRuntimeModelId(id)) return "corvanthe";
  if (id.startsWith("compat/")) return "openai-compatible";
  if (id.startsWith("opencode-go/")) return "opencode-go";
  if (id.startsWith("gemini")) return "google";
  if (id.startsWith("claude")) return "anthropic";
  if (id.startsWith("gpt") || id.startsWith("o1") || id.startsWith("o3")) return "openai";
  if (id.startsWith("webllm/")) return "webllm";
  if (id.includes("/")) return "openrouter";
  return null;
}

/** The model id the endpoint knows: without the provider's prefix, which routes in any case. */
function withoutProviderPrefix(modelId: string, prefix: "compat/" | "opencode-go/" | "webllm/"): string {
  return modelId.toLowerCase().startsWith(prefix) ? modelId.slice(prefix.length) : modelId;
}

function trimKeys(keys: LlmSettings["apiKeys"]): LlmSettings["apiKeys"] {
  const out = { ...keys };
  for (const name of Object.keys(out) as Array<keyof typeof out>) out[name] = (out[name] ?? "").trim();
  return out;
}

export class LLMService {
  private warnedLocalSearch = false;
  private readonly endpoints: ProviderEndpoints;

  constructor(private readonly deps: LlmServiceDeps) {
    this.endpoints = deps.endpoints ?? PROVIDER_ENDPOINTS;
  }

  async generateContent(prompt: string, task: LlmTask, options: GenerateOptions = {}): Promise<string> {
    const text = await withLlmRetry(() => this.generateContentInternal(prompt, task, options), {
      maxRetries: options.maxRetries,
      sleep: this.deps.sleep,
      random: this.deps.random,
    });
    try {
      this.deps.usage.recordLlmUsage(prompt.length + (options.systemInstruction?.length ?? 0), text.length);
    } catch {
      // accounting never fails a call
    }
    return text;
  }

  resolveModelForTask(task: LlmTask): string {
    if (this.deps.settings.resolveModelForTask) return this.deps.settings.resolveModelForTask(task);
    const routing = this.deps.settings.getSettings().modelRouting;
    return typeof routing.override === "string" && routing.override.trim() ? routing.override : routing[task];
  }

  async generateContentInternal(prompt: string, task: LlmTask, options: GenerateOptions = {}): Promise<string> {
    const settings = this.deps.settings.getSettings();
    const keys = trimKeys(settings.apiKeys);
    const modelId = this.resolveModelForTask(task);
    const provider = providerForModel(modelId);
    switch (provider) {
      case "corvanthe":
        return this.callRuntime(modelId, prompt, task, options, settings, keys);
      case "openai-compatible":
        return this.callCompat(modelId, prompt, options, settings, keys);
      case "webllm":
        return this.callLocal(modelId, prompt, task, options);
      case "opencode-go":
        return this.callOpenCodeGo(modelId, prompt, options, keys);
      case "openrouter":
        return this.callOpenRouter(modelId, prompt, options, keys);
      case "google":
        return this.callGemini(modelId, prompt, options, keys);
      case "anthropic":
        if (!keys.anthropic) throw new Error("Anthropic API key is missing. Please configure it in Settings.");
        return callAnthropicShaped({
          ...this.shapeCommon(prompt, options),
          baseUrl: anthropicBase(this.endpoints),
          model: modelId,
          key: keys.anthropic,
          label: "Anthropic",
          schemaLabel: "anthropic+schema",
          fetch: this.deps.fetch,
        });
      case "openai":
        if (!keys.openai) throw new Error("OpenAI API key is missing. Please configure it in Settings.");
        return callOpenAiShaped({
          ...this.shapeCommon(prompt, options),
          baseUrl: openAiBase(this.endpoints),
          model: modelId,
          key: keys.openai,
          label: "OpenAI",
          schemaLabel: "openai+schema",
          fetch: this.deps.fetch,
          timeoutMs: options.timeoutMs,
        });
      default:
        throw new Error(`Unsupported model: ${modelId}`);
    }
  }

  private shapeCommon(prompt: string, options: GenerateOptions) {
    return {
      prompt,
      systemInstruction: options.systemInstruction,
      schema: options.schema,
      imageBase64: options.imageBase64,
    };
  }

  private async callRuntime(
    modelId: string,
    prompt: string,
    task: LlmTask,
    options: GenerateOptions,
    settings: LlmSettings,
    keys: LlmSettings["apiKeys"],
  ): Promise<string> {
    const route = resolveRuntimeRoute(modelId, Boolean(options.imageBase64), this.deps.classAvailability());
    if (!producesText(route.class))
      throw new Error(
        `Corvanthe mode "${modelId}" produces ${route.class} output, not text, so it cannot serve the ${task} task. Pick a text mode (Auto, Deep, Fast, Vision, Text, Code…) in Settings → Model Routing.`,
      );
    if (options.useSearch && route.disposition === "local" && !this.warnedLocalSearch) {
      this.warnedLocalSearch = true;
      (this.deps.warn ?? console.warn)(
        "[llmService] Web grounding was requested on a Corvanthe .local mode; the runtime will answer without search.",
      );
    }
    const answer = await runtimeChat({
      baseUrl: normalizeRuntimeBaseUrl(settings.corvantheRuntime.baseUrl),
      secretKey: keys.corvanthe,
      defaultCredential: settings.corvantheRuntime.defaultCredential,
      appId: settings.corvantheRuntime.appId,
      route,
      prompt,
      systemInstruction: options.systemInstruction,
      imageBase64: options.imageBase64,
      schema: options.schema,
      timeoutMs: options.timeoutMs,
      fetchImpl: this.deps.providerFetch,
      sleep: this.deps.sleep,
    });
    const text = runtimeReplyText(answer);
    if (!hasSchema(options.schema)) return text;
    if (!text.trim())
      throw new Error("Corvanthe Runtime returned no text for structured output. Check the routed model or try again.");
    return structuredReplyText(text, `corvanthe+${route.modeHeader}+schema`);
  }

  private async callCompat(
    modelId: string,
    prompt: string,
    options: GenerateOptions,
    settings: LlmSettings,
    keys: LlmSettings["apiKeys"],
  ): Promise<string> {
    const base = normalizeCompatBaseUrl(settings.openAiCompatible.baseUrl);
    if (!base)
      throw new Error(
        `Model "${modelId}" uses the OpenAI-compatible endpoint, but no base URL is set. Configure it in Settings → API Keys → OpenAI-compatible endpoint.`,
      );
    return callOpenAiShaped({
      ...this.shapeCommon(prompt, options),
      baseUrl: base,
      model: withoutProviderPrefix(modelId, "compat/"),
      key: keys.openAiCompatible || undefined,
      label: (settings.openAiCompatible.label ?? "").trim() || "OpenAI-compatible endpoint",
      schemaLabel: "openai-compatible+schema",
      responseFormat: false,
      fetch: this.deps.providerFetch,
      timeoutMs: options.timeoutMs,
    });
  }

  private async callLocal(modelId: string, prompt: string, task: LlmTask, options: GenerateOptions): Promise<string> {
    const row = findCatalogueRow(modelId);
    const chars = prompt.length + (options.systemInstruction?.length ?? 0);
    let refusal: string | null = null;
    if (options.imageBase64 || task === "vision")
      refusal =
        "This is a vision task (a screenshot is involved). Local models here are text-only — use a cloud vision model (e.g. a Gemini Flash) for this task.";
    else if (options.useSearch)
      refusal =
        "This task needs web-search grounding, which local models cannot do. Route research/planning to a cloud model with search.";
    else if (chars > LOCAL_INPUT_LIMIT)
      refusal = `Input is ${chars.toLocaleString()} chars, over the local ${LOCAL_INPUT_LIMIT.toLocaleString()}-char limit (local models cap at a 4096-token context). Use a cloud model for large-context tasks like plan refinement.`;
    if (refusal)
      throw new Error(
        `Local model "${row?.label ?? modelId}" can't run this task. ${refusal} Pick a cloud model for this task in Settings → Model Routing (local is best kept as the "reasoning" model only).`,
      );
    if (!this.deps.localEngine.isAvailable())
      throw new Error(
        "Local model selected but WebGPU is unavailable in this build. Enable WebGPU or choose a cloud model in Settings.",
      );
    return this.deps.localEngine.generate(row?.mlcModelId ?? withoutProviderPrefix(modelId, "webllm/"), prompt, {
      systemInstruction: options.systemInstruction,
      jsonMode: hasSchema(options.schema),
    });
  }

  private async callOpenCodeGo(
    modelId: string,
    prompt: string,
    options: GenerateOptions,
    keys: LlmSettings["apiKeys"],
  ): Promise<string> {
    if (!keys.openCodeGo) throw new Error("OpenCode Go API key is missing. Please configure it in Settings.");
    const row = findCatalogueRow(modelId);
    const model = withoutProviderPrefix(modelId, "opencode-go/");
    const base = openCodeGoBase(this.endpoints);
    if (row?.wireFormat === "anthropic")
      return callAnthropicShaped({
        ...this.shapeCommon(prompt, options),
        baseUrl: base,
        model,
        key: keys.openCodeGo,
        label: "OpenCode Go",
        schemaLabel: "opencode-go+anthropic+schema",
        schemaBudget: 32768,
        fetch: this.deps.fetch,
      });
    return callOpenAiShaped({
      ...this.shapeCommon(prompt, options),
      baseUrl: base,
      model,
      key: keys.openCodeGo,
      label: "OpenCode Go",
      schemaLabel: "opencode-go+openai+schema",
      extraHeaders: { Authorization: `Bearer ${keys.openCodeGo}`, "X-Api-Key": keys.openCodeGo },
      extraBody: row?.reasoningCapable ? { reasoning: { enabled: true } } : undefined,
      responseFormat: false,
      fetch: this.deps.fetch,
      timeoutMs: options.timeoutMs,
    });
  }

  private async callOpenRouter(
    modelId: string,
    prompt: string,
    options: GenerateOptions,
    keys: LlmSettings["apiKeys"],
  ): Promise<string> {
    if (!keys.openRouter) throw new Error("OpenRouter API key is missing. Please configure it in Settings.");
    const row = findCatalogueRow(modelId);
    return callOpenAiShaped({
      ...this.shapeCommon(prompt, options),
      baseUrl: openRouterBase(this.endpoints),
      model: modelId,
      key: keys.openRouter,
      label: "OpenRouter",
      schemaLabel: "openrouter+openai+schema",
      extraHeaders: { "HTTP-Referer": this.endpoints.projectPage, "X-Title": "Corvanthe Halyx" },
      extraBody: row?.reasoningCapable ? { reasoning: { enabled: true } } : undefined,
      responseFormat: false,
      fetch: this.deps.fetch,
      timeoutMs: options.timeoutMs,
    });
  }

  private async callGemini(
    modelId: string,
    prompt: string,
    options: GenerateOptions,
    keys: LlmSettings["apiKeys"],
  ): Promise<string> {
    if (!keys.google) throw new Error("Google API key is missing. Please configure it in Settings.");
    const client = await this.deps.createGeminiClient(keys.google, this.endpoints.google);
    const contents: unknown[] = [];
    if (options.imageBase64) {
      const comma = options.imageBase64.indexOf(",");
      const data =
        options.imageBase64.startsWith("data:") && comma >= 0
          ? options.imageBase64.slice(comma + 1)
          : options.imageBase64;
      contents.push({ inlineData: { data, mimeType: "image/png" } });
    }
    contents.push({ text: prompt });
    const config: Record<string, unknown> = {};
    if (options.systemInstruction) config.systemInstruction = options.systemInstruction;
    if (hasSchema(options.schema)) {
      config.responseMimeType = "application/json";
      config.responseSchema = options.schema;
    }
    if (options.useSearch) config.tools = [{ googleSearch: {} }];
    const response = await client.models.generateContent({ model: modelId, contents, config });
    const text = response.text ?? "";
    return hasSchema(options.schema) ? structuredReplyText(text, "gemini+schema") : text;
  }
}
